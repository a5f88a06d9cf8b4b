# Runs a fuzzer for a fixed time on fresh seeds: written by SEED_WRITER, or copied from the
# folder SEEDS; DICT, when given, is the mutation dictionary. Crashes, leaks and timeouts fail
# the test; the reproducer is left in WORK_DIR.
file(REMOVE_RECURSE ${WORK_DIR}/seeds)
file(MAKE_DIRECTORY ${WORK_DIR}/seeds ${WORK_DIR}/corpus)
if(SEED_WRITER)
  execute_process(COMMAND ${SEED_WRITER} ${WORK_DIR}/seeds RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "the seed writer failed (${rc})")
  endif()
else()
  file(GLOB seeds ${SEEDS}/*)
  file(COPY ${seeds} DESTINATION ${WORK_DIR}/seeds)
endif()
set(dict_option)
if(DICT)
  set(dict_option -dict=${DICT})
endif()
execute_process(COMMAND ${FUZZER} -max_total_time=${SECONDS} -timeout=20 -rss_limit_mb=2048 -max_len=65536
                        ${dict_option} -print_final_stats=1 -artifact_prefix=${WORK_DIR}/ ${WORK_DIR}/corpus
                        ${WORK_DIR}/seeds
                RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the fuzzer found a failure (exit ${rc}); see the artifact in ${WORK_DIR}")
endif()
