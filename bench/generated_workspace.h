#pragma once

// Generated workspaces for the benchmarks: task spaces, and a whole data root of the size a
// user with a large workspace has.
#include "features/schedule/domain/schedule_models.h"
#include "core/records/task_models.h"
#include "features/schedule/infrastructure/schedule_storage.h"
#include "features/boards/infrastructure/boards_storage.h"
#include "features/navigator/infrastructure/navigator_storage.h"
#include "features/schedule/domain/schedule_rules.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QString>
#include <QTemporaryDir>
#include <QtEndian>

#include <zlib.h>

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdlib>
#include <memory>
#include <string>

namespace vantory::bench {

// Every folder listed once (by the entry types the listing gives) and every file below it read
// whole, nothing parsed: the floor of any load. Returns the bytes read.
inline std::size_t readTree(const QByteArray& dir) {
    std::size_t total = 0;
    DIR* handle = ::opendir(dir.constData());
    if (!handle) {
        return 0;
    }
    while (const dirent* entry = ::readdir(handle)) {
        const char* name = entry->d_name;
        if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0))) {
            continue;
        }
        const QByteArray path = dir + '/' + name;
        if (entry->d_type == DT_DIR) {
            total += readTree(path);
        } else if (entry->d_type == DT_REG) {
            const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
            char buffer[64 * 1024];
            for (ssize_t got; fd >= 0 && (got = ::read(fd, buffer, sizeof buffer)) > 0;) {
                total += std::size_t(got);
            }
            if (fd >= 0) {
                ::close(fd);
            }
        }
    }
    ::closedir(handle);
    return total;
}


struct WorkspaceShape {
    int spaces = 10;
    int boardsPerSpace = 10;
    // Titles repeat after this many tasks (alike titles give " 2" directory names); 0: all differ.
    int distinctTitles = 0;
    // Every third task is done.
    bool someDone = false;
};

inline QList<TaskWorkspace> generateSpaces(int taskCount, const WorkspaceShape& shape = {}) {
    const int tasksPerBoard = taskCount / (shape.spaces * shape.boardsPerSpace);
    QList<TaskWorkspace> out;
    int serial = 0;
    for (int s = 0; s < shape.spaces; ++s) {
        TaskWorkspace space;
        space.id = QStringLiteral("workspace-%1").arg(s);
        space.name = QStringLiteral("空间 %1").arg(s);
        space.description = QStringLiteral("生成的任务空间");
        for (int b = 0; b < shape.boardsPerSpace; ++b) {
            TaskBoard board;
            board.id = QStringLiteral("board-%1-%2").arg(s).arg(b);
            board.name = QStringLiteral("看板 %1").arg(b);
            for (int t = 0; t < tasksPerBoard; ++t, ++serial) {
                TaskItem task;
                task.id = QStringLiteral("task-%1").arg(1'700'000'000'000'000LL + serial);
                task.title = QStringLiteral("任务 %1").arg(shape.distinctTitles > 0 ? serial % shape.distinctTitles : serial);
                task.description = QStringLiteral("第 %1 个任务的说明。\n第二行。").arg(serial);
                task.status = shape.someDone && serial % 3 == 0 ? QStringLiteral("done") : QStringLiteral("planned");
                task.priority = QStringLiteral("medium");
                task.importance = QStringLiteral("high");
                task.urgency = QStringLiteral("low");
                task.quadrantOrder = t;
                task.completed = task.status == u"done";
                task.createdAt = QStringLiteral("2026-03-21 10:00");
                task.due = QStringLiteral("2026-04-01");
                task.colorHex = QStringLiteral("#6F95E8");
                board.tasks.append(task);
            }
            space.boards.append(board);
            space.boardColumns.append({board.id});
        }
        out.append(space);
    }
    return out;
}

// One task's description changed the way the controller does it: new records on the path to
// the task, every other list shared with the previous state.
inline QList<TaskWorkspace> withOneTaskEdit(const QList<TaskWorkspace>& spaces, int edit) {
    QList<TaskWorkspace> out = spaces;
    TaskWorkspace space = out[1];
    QList<TaskBoard> boards = space.boards;
    TaskBoard board = boards[4];
    QList<TaskItem> tasks = board.tasks;
    tasks[2] = tasks[2].copyWith({.description = QStringLiteral("改过的说明 %1").arg(edit)});
    boards[4] = board.copyWith({.tasks = tasks});
    out[1] = space.copyWith({.boards = boards});
    return out;
}

namespace detail {

inline void writeFile(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) {
        std::abort();
    }
}

// A small RGB picture as a PNG file; each serial gives other colours, so no two decode alike.
inline QByteArray pngPicture(int serial, int width = 160, int height = 90) {
    QByteArray raw;
    for (int y = 0; y < height; ++y) {
        raw.append('\0');
        for (int x = 0; x < width; ++x) {
            raw.append(char((x * 3 + serial * 37) & 0xff));
            raw.append(char((y * 5 + serial * 61) & 0xff));
            raw.append(char(((x ^ y) + serial * 13) & 0xff));
        }
    }
    uLongf packedSize = compressBound(uLong(raw.size()));
    QByteArray packed(int(packedSize), Qt::Uninitialized);
    compress(reinterpret_cast<Bytef*>(packed.data()), &packedSize, reinterpret_cast<const Bytef*>(raw.constData()),
             uLong(raw.size()));
    packed.resize(int(packedSize));
    const auto chunk = [](const char* type, const QByteArray& data) {
        QByteArray out(4, Qt::Uninitialized);
        qToBigEndian<quint32>(quint32(data.size()), out.data());
        const QByteArray body = QByteArray(type, 4) + data;
        out += body;
        QByteArray crc(4, Qt::Uninitialized);
        qToBigEndian<quint32>(quint32(crc32(0, reinterpret_cast<const Bytef*>(body.constData()), uInt(body.size()))),
                              crc.data());
        return out + crc;
    };
    QByteArray header(13, '\0');
    qToBigEndian<quint32>(quint32(width), header.data());
    qToBigEndian<quint32>(quint32(height), header.data() + 4);
    header[8] = 8;  // bits per channel
    header[9] = 2;  // RGB
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", header) + chunk("IDAT", packed) + chunk("IEND", {});
}

inline std::string noteWords(int serial, std::size_t bytes) {
    static const char* const words[] = {"计划", "会议", "版本", "设计", "发布", "测试", "release", "roadmap",
                                        "notes", "budget", "客户", "需求", "周报", "draft", "review", "设计稿"};
    std::string text;
    unsigned seed = unsigned(serial) * 2654435761u;
    while (text.size() < bytes) {
        seed = seed * 1103515245u + 12345u;
        text += words[(seed >> 16) % std::size(words)];
        text += (seed & 7) == 0 ? "\\n" : " ";
    }
    return text + " 编号" + std::to_string(serial);
}

inline QByteArray noteFile(const std::string& delta) {
    return QByteArray::fromStdString("{\n  \"format\": \"blocks_v1\",\n  \"version\": 1,\n  \"blocks\": [\n    {\n"
                                     "      \"id\": \"b1\",\n      \"type\": \"paragraph\",\n      \"delta\": [" +
                                     delta + "]\n    }\n  ]\n}");
}

// 5,000 notes of a few KB in 50 folders; the first is long and shows 50 distinct pictures.
inline void writeNotes(const QString& root, int notes = 5'000, int folders = 50, int bigNotePictures = 50) {
    for (int f = 0; f < folders; ++f) {
        writeFile(root + QStringLiteral("/notes/目录 %1/meta.json").arg(f), "{\n  \"createdAt\": \"2026-01-01T08:00:00.000\"\n}");
    }
    for (int i = 0; i < notes; ++i) {
        const QString name = QStringLiteral("笔记 %1.note").arg(i);
        const QString path = root + QStringLiteral("/notes/目录 %1/").arg(i % folders) + name;
        std::string delta;
        if (i == 0) {
            for (int p = 0; p < bigNotePictures; ++p) {
                const QString picture = QStringLiteral("pic-%1.png").arg(p);
                writeFile(path + QStringLiteral(".assets/") + picture, pngPicture(p));
                delta += "{\"insert\":\"" + noteWords(p, 2000) + "\\n\"},{\"insert\":{\"image\":\"" +
                         (name + QStringLiteral(".assets/") + picture).toStdString() + "\"}},";
            }
        } else {
            delta += "{\"insert\":\"" + noteWords(i, 2500) + "\"},";
        }
        delta += "{\"insert\":\"\\n\"}";
        writeFile(path, noteFile(delta));
        writeFile(path + QStringLiteral(".meta.json"),
                  QByteArrayLiteral("{\n  \"starred\": false,\n  \"createdAt\": \"2026-01-01T08:00:00.000\",\n"
                                    "  \"updatedAt\": \"2026-02-01T08:00:00.") +
                      QByteArray::number(100 + i % 800) + "\"\n}");
    }
}

}  // namespace detail

// 2,000 links in 100 categories of the default space; some titles take both lines of a tile, a
// few links have tags.
inline void writeLinks(const QString& root, int categories = 100, int linksPerCategory = 20) {
    QStringList ids;
    for (int c = 0; c < categories; ++c) {
        const QString category = *NavigationModuleStorage::createCategory(
            root, kNavDefaultSpaceId, QStringLiteral("Category %1").arg(c), QStringLiteral("About group %1").arg(c));
        for (int l = 0; l < linksPerCategory; ++l) {
            const QString title = l % 3 == 0 ? QStringLiteral("Link %1 %2 reference manual and notes").arg(c).arg(l)
                                             : QStringLiteral("Link %1 %2").arg(c).arg(l);
            NavigationModuleStorage::writeItemFile(root + u'/' + category + u'/' + title + QStringLiteral(".txt"),
                                                   QStringLiteral("Notes on %1").arg(title), l % 7 == 0,
                                                   QStringLiteral("https://host%1.invalid/p/%2").arg(c).arg(l));
            ids.append(category + u'/' + title + QStringLiteral(".txt"));
        }
    }
    // A few tags, so the tag row is there as it usually is.
    NavMetadata meta = NavigationModuleStorage::readMetadata(root);
    for (int i = 0; i < ids.size(); i += 5) {
        NavigationModuleStorage::upsertItemMetadata(meta, ids[i], {}, {QStringLiteral("tag%1").arg(i % 8)}, std::nullopt);
    }
    NavigationModuleStorage::writeMetadata(root, meta);
}

// 5,000 events spread over one year, 8:00 to 20:00.
inline QList<ScheduleEvent> generateYearOfEvents(int count = 5'000, const QDate& first = QDate(2026, 1, 1)) {
    static const char* const types[] = {"待办", "重要", "紧急"};
    QList<ScheduleEvent> events;
    events.reserve(count);
    for (int i = 0; i < count; ++i) {
        ScheduleEvent e;
        e.id = QStringLiteral("event-%1").arg(1'700'000'000'000'000LL + i);
        e.seriesId = e.id;
        e.date = formatScheduleDate(first.addDays(i * 365 / count));
        e.endDate = e.date;
        const int start = 480 + (i * 37) % 690;
        e.time = scheduleTimeFromMinutes(start);
        e.endTime = scheduleTimeFromMinutes(start + 30 + i % 4 * 15);
        e.repeat = QStringLiteral("none");
        e.title = QStringLiteral("日程 %1").arg(i);
        e.type = QString::fromUtf8(types[i % 3]);
        e.owner = QStringLiteral("You");
        e.description = QStringLiteral("生成的日程");
        e.createdAt = QStringLiteral("2026-01-01 08:00");
        e.updatedAt = e.createdAt;
        events.append(e);
    }
    return events;
}

// The data root of a large workspace, as its files: 10,000 tasks in one space of 50 boards of
// 200, 5,000 events over a year, 5,000 notes (50 distinct pictures in the long one), 2,000
// links. What the program adds on its first load (settings, the seed's other files) it writes
// itself.
inline void writeLargeRoot(const QString& root) {
    BoardsModuleStorage::write(root, generateSpaces(10'000, {.spaces = 1, .boardsPerSpace = 50, .someDone = true}));
    ScheduleModuleStorage::write(root, generateYearOfEvents());
    detail::writeNotes(root);
    writeLinks(root);
}

// The large root the page benches open, written once per process. With VANTORY_BENCH_ROOT set
// it is written into that folder and found there again by the next run (writing 10,000 tasks
// takes minutes); the program's own first load may have added its files to it.
inline QString sharedLargeRoot() {
    static std::unique_ptr<QTemporaryDir> temporary;
    static const QString root = [] {
        QString folder = qEnvironmentVariable("VANTORY_BENCH_ROOT");
        if (folder.isEmpty()) {
            temporary = std::make_unique<QTemporaryDir>();
            folder = temporary->path();
        }
        const QString data = folder + QStringLiteral("/data");
        const QString written = folder + QStringLiteral("/data.written");
        if (!QFileInfo::exists(written)) {
            QDir(data).removeRecursively();
            QDir().mkpath(data);
            writeLargeRoot(data);
            detail::writeFile(written, {});
        }
        return data;
    }();
    return root;
}

}  // namespace vantory::bench
