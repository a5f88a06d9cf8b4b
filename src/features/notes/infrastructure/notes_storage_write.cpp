// Writing notes: saves, side files, renames and new notes and folders, and the sample content.

#include "features/notes/infrastructure/notes_storage.h"
#include "features/notes/infrastructure/notes_storage_internal.h"

#include "core/storage/shared_storage_helpers.h"
#include "core/support/clock.h"
#include "features/notes/domain/note_side_file.h"

#include <QDebug>
#include <QStringDecoder>

#include <cerrno>
#include <sys/stat.h>

namespace vantory {

using namespace notes_storage_detail;

namespace {

void requireRegularFileOrNothing(const QString& path) {
    const StorageFs::Stamp stamp = StorageFs::stampOf(path);
    if (stamp.exists && !S_ISREG(stamp.type)) {
        throw StorageError(QStringLiteral("Not a regular file, left unchanged"), path, EEXIST);
    }
}

std::int64_t storedCreatedMicros(const QString& sideFile, const QString& fallbackLabel) {
    if (const std::optional<QByteArray> bytes = StorageFs::readTreeFile(sideFile)) {
        if (const std::optional<NoteSideFile> side = parseNoteSideFile(*bytes)) {
            if (const std::optional<IsoDateTime> created = parseIso8601(side->createdAt)) {
                return created->epochMicros;
            }
        }
    }
    return NotesModuleStorage::parseStoredDateTime(fallbackLabel).toMSecsSinceEpoch() * 1000;
}

QString createSeedNativeNote(const QString& dataRoot, const QString& title, const QString& documentText,
                             std::int64_t createdMicros, const QString& folderId, std::int64_t updatedMicros,
                             bool starred) {
    const QString path = freePathIn(targetFolderDirectory(dataRoot, folderId),
                                    NotesModuleStorage::safeEntryName(title, kNoteExtension), false);
    // One that a kill left is finished first: a record describes one create.
    finishRecordedCreate(dataRoot);
    Json intent = Json::object();
    intent["note"] = toStdString(entryIdFor(dataRoot, path));
    intent["digest"] = toStdString(noteContentDigest(documentText.toUtf8()));
    intent["createdMicros"] = createdMicros;
    intent["updatedMicros"] = updatedMicros;
    intent["starred"] = starred;
    StorageFs::writeFileAtomically(createIntentFile(dataRoot), QByteArray::fromStdString(encodePrettyJson(intent)));
    // The note before its side file: a kill between leaves a note the record gives its side file
    // to, rather than a side file no repair may take for a leftover.
    StorageFs::atomicWriteText(path, documentText);
    NotesModuleStorage::writeNativeMeta(NotesModuleStorage::noteMetaFile(path), createdMicros, starred, updatedMicros);
    StorageFs::removeFile(createIntentFile(dataRoot));
    return entryIdFor(dataRoot, path);
}

}  // namespace

// --- sample content --------------------------------------------------------------------------

QString NotesModuleStorage::seedDocumentJson(const Json& blocks) {
    Json document = Json::object();
    document["format"] = "blocks_v1";
    document["version"] = 1;
    document["blocks"] = blocks;
    return toQString(encodePrettyJson(document));
}

Json NotesModuleStorage::paragraphBlock(const QString& id, const QString& text) {
    Json block = Json::object();
    block["id"] = toStdString(id);
    block["type"] = "paragraph";
    Json first = Json::object();
    first["insert"] = toStdString(text);
    Json second = Json::object();
    second["insert"] = "\n";
    block["delta"] = Json::array({first, second});
    return block;
}

Json NotesModuleStorage::headingBlock(const QString& id, const QString& text) {
    Json block = Json::object();
    block["id"] = toStdString(id);
    block["type"] = "heading";
    block["level"] = 1;
    block["text"] = toStdString(text);
    return block;
}

void NotesModuleStorage::seedDefaultContentIfEmpty(const QString& dataRoot, const QString& notesDir) {
    const StorageFs::TreeListing listing = StorageFs::listTreeDirectory(notesDir);
    for (const QString& name : listing.names) {
        if (!isHiddenHelperFile(name)) {
            return;
        }
    }
    constexpr std::int64_t kMinute = 60'000'000;
    constexpr std::int64_t kHour = 60 * kMinute;
    const std::int64_t now = Clock::nowMicros();
    const QString topic = QStringLiteral("Qt");

    const QString inbox = createFolder(dataRoot, QStringLiteral("收集箱"));
    const QString projects = createFolder(dataRoot, QStringLiteral("项目"));
    const QString planning = createFolder(dataRoot, QStringLiteral("版本规划"), projects);
    const QString meetings = createFolder(dataRoot, QStringLiteral("会议记录"));
    const QString knowledge = createFolder(dataRoot, QStringLiteral("知识库"));
    const QString topicFolder = createFolder(dataRoot, topic, knowledge);

    createSeedNativeNote(
        dataRoot, QStringLiteral("欢迎使用"),
        seedDocumentJson(Json::array(
            {headingBlock("welcome-h1", QStringLiteral("欢迎使用 Vantory 笔记")),
             paragraphBlock("welcome-p1",
                            QStringLiteral("这里会按本地目录保存笔记，你可以直接创建文件夹、整理主题，并把常用资料长期沉淀下来。")),
             paragraphBlock("welcome-p2",
                            QStringLiteral("建议先保留收集箱做快速记录，再把成熟内容移动到项目、会议记录或知识库里。")),
             paragraphBlock("welcome-p3", QStringLiteral("可以先试着新建一篇自己的笔记，或者直接修改这些示例内容。"))})),
        now - 18 * kMinute, inbox, now, true);
    createSeedNativeNote(
        dataRoot, QStringLiteral("本周推进示例"),
        seedDocumentJson(Json::array(
            {headingBlock("project-h1", QStringLiteral("本周推进示例")),
             paragraphBlock("project-p1", QStringLiteral("目标：把笔记管理从“能用”推进到“默认就好用”。")),
             paragraphBlock("project-p2", QStringLiteral("本周重点：补默认目录、补示例笔记、补空状态引导。")),
             paragraphBlock("project-p3",
                            QStringLiteral("验收标准：首次进入笔记模块时，左侧目录树不是空白，用户能立刻看懂怎么开始。"))})),
        now - 27 * kHour, planning, now - 8 * kHour, false);
    createSeedNativeNote(
        dataRoot, QStringLiteral("周会纪要模板"),
        seedDocumentJson(Json::array({headingBlock("meeting-h1", QStringLiteral("周会纪要模板")),
                                      paragraphBlock("meeting-p1", QStringLiteral("时间：填写会议时间")),
                                      paragraphBlock("meeting-p2", QStringLiteral("参与人：填写参会成员")),
                                      paragraphBlock("meeting-p3", QStringLiteral("结论：记录本次会议确认的事项和风险")),
                                      paragraphBlock("meeting-p4",
                                                     QStringLiteral("下一步：补充负责人、截止时间和后续动作"))})),
        now - 50 * kHour, meetings, now - 28 * kHour, false);
    const QString knowledgeTitle = topic + QStringLiteral(" 笔记结构说明");
    createSeedNativeNote(
        dataRoot, knowledgeTitle,
        seedDocumentJson(Json::array(
            {headingBlock("knowledge-h1", knowledgeTitle),
             paragraphBlock("knowledge-p1",
                            QStringLiteral("原生笔记使用 blocks_v1 结构保存，适合后续继续扩展富文本、附件和嵌入内容。")),
             paragraphBlock("knowledge-p2",
                            QStringLiteral("目录结构建议保持稳定：收集箱负责快速落地，项目目录负责推进中的内容，知识库负责长期沉淀。")),
             paragraphBlock("knowledge-p3",
                            QStringLiteral("当一篇笔记从临时记录变成长期资料时，再移动到更明确的主题目录里。"))})),
        now - 72 * kHour, topicFolder, now - 54 * kHour, false);
}

// --- writing ---------------------------------------------------------------------------------

namespace {

// A text file keeps the line breaks and the byte-order mark it has on disk: the editor hands
// over its text with "\n" breaks and no mark.
QByteArray textFileBytes(const QString& content, const QByteArray& current) {
    static const QByteArray kBom("\xEF\xBB\xBF");
    const qsizetype lineBreak = current.indexOf('\n');
    const qsizetype carriage = current.indexOf('\r');
    QString text = content;
    if (carriage >= 0 && (lineBreak < 0 || carriage < lineBreak)) {
        const QString own = carriage + 1 == lineBreak ? QStringLiteral("\r\n") : QStringLiteral("\r");
        text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
        text.replace(QLatin1Char('\n'), own);
    }
    QByteArray bytes = text.toUtf8();
    if (current.startsWith(kBom) && !bytes.startsWith(kBom)) {
        bytes.prepend(kBom);
    }
    return bytes;
}

}  // namespace

void NotesModuleStorage::writeNativeMeta(const QString& sideFile, std::int64_t createdMicros, bool starred,
                                         std::int64_t updatedMicros) {
    requireRegularFileOrNothing(sideFile);
    keepIfDamaged(sideFile);
    StorageFs::atomicWriteText(sideFile, serializeNoteSideFile(starred, createdMicros, updatedMicros));
}

NoteFileVersion NoteFileVersion::of(const NoteText& text) {
    if (const std::optional<StorageFs::Stamp> stamp = text.listedStamp()) {
        return {stamp, {}};
    }
    return {std::nullopt, text.utf8Bytes().isNull() ? text.toString().toUtf8() : text.utf8Bytes()};
}

bool NoteFileVersion::heldBy(const QByteArray& current, const StorageFs::Stamp& currentStamp) const {
    return stamp ? *stamp == currentStamp : bytes == current;
}

namespace {

bool isUtf8Text(const QByteArray& bytes) {
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString text = decoder.decode(bytes);
    return !decoder.hasError();
}

// The side file of a note written anew: the times it had, or now.
void writeSideFileAfterSave(const QString& path, const NoteEntry& entry) {
    if (entry.kind == NoteEntryKind::nativeNote) {
        const QString sideFile = NotesModuleStorage::noteMetaFile(path);
        NotesModuleStorage::writeNativeMeta(sideFile, storedCreatedMicros(sideFile, entry.createdAt), entry.starred,
                                            Clock::nowMicros());
    }
}

// Puts the text beside the note as "<title> (冲突副本)", or into the copy made for it before;
// in the notes folder when the note's own folder has gone. Returns the copy's id.
QString writeConflictCopy(const QString& dataRoot, const NoteEntry& entry, const QString& content,
                          const QString& copyId, const QByteArray& bytes) {
    QString path = copyId.isEmpty() ? QString() : join(dataRoot, copyId);
    if (path.isEmpty() || !StorageFs::isRegularFile(path)) {
        QString dir = parentOf(join(dataRoot, entry.id));
        if (!isRealDirectory(dir)) {
            dir = NotesModuleStorage::notesDirectory(dataRoot);
        }
        const QString name = freeBundleName(
            dir, NotesModuleStorage::safeEntryName(entry.title + QStringLiteral(" (冲突副本)"), entry.extension), false);
        path = join(dir, name);
    }
    requireRegularFileOrNothing(path);
    const std::int64_t now = Clock::nowMicros();
    if (entry.kind == NoteEntryKind::nativeNote) {
        NotesModuleStorage::writeNativeMeta(NotesModuleStorage::noteMetaFile(path), now, false, now);
    }
    QByteArray text = bytes;
    if (text.isNull()) {
        // A text file's copy keeps the line breaks it was given.
        const std::optional<QByteArray> copy =
            entry.kind == NoteEntryKind::textFile ? StorageFs::readTreeFile(path) : std::nullopt;
        text = copy ? textFileBytes(content, *copy) : content.toUtf8();
    }
    StorageFs::writeFileAtomically(path, text);
    return entryIdFor(dataRoot, path);
}

}  // namespace

NoteSaveOutcome NotesModuleStorage::saveNoteContent(const QString& dataRoot, const NoteEntry& entry,
                                                    const QString& content, NoteSaveTrack& track, bool recreate) {
    if (entry.kind == NoteEntryKind::binaryFile || !isLiveEntryId(entry.id)) {
        return NoteSaveOutcome::unchanged;
    }
    const QString path = join(dataRoot, entry.id);
    if (!track.copyId.isEmpty()) {
        track.copyId = writeConflictCopy(dataRoot, entry, content, track.copyId, {});
        return NoteSaveOutcome::keptAsCopy;
    }
    requireRegularFileOrNothing(path);
    StorageFs::Stamp stamp;
    const std::optional<QByteArray> current = StorageFs::readTreeFile(path, &stamp);
    if (!current) {
        if (!recreate) {
            return NoteSaveOutcome::unchanged;
        }
        if (!isRealDirectory(parentOf(path))) {
            track.copyId = writeConflictCopy(dataRoot, entry, content, {}, {});
            return NoteSaveOutcome::keptAsCopy;
        }
        const QByteArray bytes = content.toUtf8();
        writeSideFileAfterSave(path, entry);
        StorageFs::writeFileAtomically(path, bytes);
        track.known = {std::nullopt, bytes};
        return NoteSaveOutcome::recreated;
    }
    const QByteArray bytes = entry.kind == NoteEntryKind::textFile ? textFileBytes(content, *current) : content.toUtf8();
    if (*current == bytes) {
        track.known = {std::nullopt, bytes};
        return NoteSaveOutcome::unchanged;
    }
    if (!track.known.heldBy(*current, stamp)) {
        track.copyId = writeConflictCopy(dataRoot, entry, content, {}, bytes);
        return NoteSaveOutcome::keptAsCopy;
    }
    // What the program listed but never wrote: bytes that are not UTF-8 were shown replaced.
    if (track.known.stamp && !isUtf8Text(*current)) {
        throw StorageError(QStringLiteral("Not UTF-8 text, left unchanged"), path, EILSEQ);
    }
    if (entry.kind != NoteEntryKind::nativeNote) {
        StorageFs::writeFileAtomically(path, bytes);
        track.known = {std::nullopt, bytes};
        return NoteSaveOutcome::written;
    }
    // The side file takes the new time first, with the time from before and the new text's
    // digest, so that a kill before the text lands reads as the note before the save.
    const QString sideFile = noteMetaFile(path);
    const std::int64_t created = storedCreatedMicros(sideFile, entry.createdAt);
    const std::int64_t now = Clock::nowMicros();
    NoteSaving saving{noteContentDigest(bytes), QString()};
    try {
        if (const std::optional<QByteArray> side = StorageFs::readTreeFile(sideFile)) {
            if (const std::optional<NoteSideFile> parsed = parseNoteSideFile(*side)) {
                saving.updatedAt = parsed->saving && noteContentDigest(*current) != parsed->saving->contentDigest
                                       ? parsed->saving->updatedAt
                                       : parsed->updatedAt;
            }
        }
    } catch (const StorageError& error) {
        qWarning().noquote() << "[notes]" << error.what();
    }
    requireRegularFileOrNothing(sideFile);
    keepIfDamaged(sideFile);
    StorageFs::atomicWriteText(sideFile, serializeNoteSideFile(entry.starred, created, now, saving));
    StorageFs::writeFileAtomically(path, bytes);
    track.known = {std::nullopt, bytes};
    writeNativeMeta(sideFile, created, entry.starred, now);
    return NoteSaveOutcome::written;
}

NoteSaveOutcome NotesModuleStorage::checkNoteOnDisk(const QString& dataRoot, const NoteEntry& entry,
                                                    NoteSaveTrack& track) {
    if (entry.kind == NoteEntryKind::binaryFile || !isLiveEntryId(entry.id) || !track.copyId.isEmpty()) {
        return NoteSaveOutcome::unchanged;
    }
    const QString path = join(dataRoot, entry.id);
    if (!StorageFs::isRegularFile(path)) {
        return NoteSaveOutcome::unchanged;
    }
    StorageFs::Stamp stamp;
    const std::optional<QByteArray> current = StorageFs::readTreeFile(path, &stamp);
    if (!current || track.known.heldBy(*current, stamp)) {
        return NoteSaveOutcome::unchanged;
    }
    if (track.known.stamp) {
        return NoteSaveOutcome::changedOnDisk;
    }
    track.copyId = writeConflictCopy(dataRoot, entry, {}, {}, track.known.bytes);
    return NoteSaveOutcome::replacedKeptAsCopy;
}

bool NotesModuleStorage::writeNoteContent(const QString& dataRoot, const NoteEntry& entry, const QString& content) {
    NoteSaveTrack track{NoteFileVersion::of(entry.content), {}};
    return saveNoteContent(dataRoot, entry, content, track, false) == NoteSaveOutcome::written;
}

void NotesModuleStorage::writeNoteStar(const QString& dataRoot, const NoteEntry& entry) {
    if (entry.kind != NoteEntryKind::nativeNote) {
        return;
    }
    const QString sideFile = noteMetaFile(join(dataRoot, entry.id));
    writeNativeMeta(sideFile, storedCreatedMicros(sideFile, entry.createdAt), entry.starred, Clock::nowMicros());
}

namespace notes_storage_detail {

// Whether a note's references can be pointed at another assets folder: only a UTF-8 JSON
// object is rewritten, anything else would lose bytes it holds.
bool referencesCanBeRewritten(const QByteArray& bytes) {
    if (!bytes.isValidUtf8()) {
        return false;
    }
    const std::optional<Json> parsed = tryParseJson(bytes.toStdString());
    return parsed && parsed->is_object();
}

// The note's text at `at` with its references to `referencedName` pointing at the assets folder
// of `to` instead, written only when that changes it. The note is still at `at`.
void pointReferencesAt(const QString& at, const QByteArray& bytes, const QString& referencedName, const QString& to) {
    const QString content = QString::fromUtf8(bytes);
    const QString rewritten = NotesModuleStorage::rewriteAssetReferences(
        content, referencedName, NotesModuleStorage::noteAssetsDirectoryName(to));
    if (rewritten != content) {
        StorageFs::writeFileAtomically(at, rewritten.toUtf8());
    }
}

// Every step checks what is done already, so running it again after a kill goes on where the
// kill stopped it. The note stays listed once with its side file throughout: the side file is
// copied, the assets folder moved and the references pointed at it, and only then the note
// moved; the old side file goes last. The assets folder moves only when the record says it
// does: a folder of the new name that the rename did not bring belongs to another note.
void carryOutRename(const QString& from, const QString& to, bool native, bool movesAssets) {
    const QString oldSide = NotesModuleStorage::noteMetaFile(from);
    const QString newSide = NotesModuleStorage::noteMetaFile(to);
    const bool noteMoved = !StorageFs::isRegularFile(from) && StorageFs::isRegularFile(to);
    if (!noteMoved && StorageFs::isRegularFile(oldSide) && !existsAtAll(newSide)) {
        if (const std::optional<QByteArray> side = StorageFs::readTreeFile(oldSide)) {
            StorageFs::writeFileAtomically(newSide, *side);
        }
    }
    const QString oldAssets = NotesModuleStorage::noteAssetsDirectory(from);
    const QString newAssets = NotesModuleStorage::noteAssetsDirectory(to);
    // A note whose references cannot be rewritten leaves its bytes and its assets folder as they
    // are: the folder keeps the name the references point at, so the images still show and no
    // clean-up takes them for unreferenced (not even once the note reads whole again). The
    // bytes are the same before and after the move, so a repair decides the same.
    const std::optional<QByteArray> bytes = native ? StorageFs::readTreeFile(noteMoved ? to : from) : std::nullopt;
    const bool rewritable = bytes && referencesCanBeRewritten(*bytes);
    if (movesAssets && (!native || rewritable) && isRealDirectory(oldAssets) && !existsAtAll(newAssets)) {
        moveEntry(oldAssets, newAssets);
    }
    if (!noteMoved && movesAssets && rewritable && isRealDirectory(newAssets)) {
        pointReferencesAt(from, *bytes, NotesModuleStorage::noteAssetsDirectoryName(from), to);
    }
    if (StorageFs::isRegularFile(from) && !existsAtAll(to)) {
        moveEntry(from, to);
    }
    if (StorageFs::isRegularFile(to) && StorageFs::isRegularFile(oldSide) && StorageFs::isRegularFile(newSide)) {
        StorageFs::removeFile(oldSide);
    }
}

}  // namespace notes_storage_detail

namespace {

// Whether the rename of the note at `from` takes its assets folder along: not when the note's
// references cannot be pointed at the new one.
bool renameMovesAssets(const QString& from, bool native) {
    if (!isRealDirectory(NotesModuleStorage::noteAssetsDirectory(from))) {
        return false;
    }
    const std::optional<QByteArray> bytes = native ? StorageFs::readTreeFile(from) : std::nullopt;
    return !native || (bytes && referencesCanBeRewritten(*bytes));
}

}  // namespace

QString NotesModuleStorage::renameNote(const QString& dataRoot, const NoteEntry& entry, const QString& title) {
    if (!isLiveEntryId(entry.id)) {
        return entry.id;
    }
    const QString oldPath = join(dataRoot, entry.id);
    if (!StorageFs::isRegularFile(oldPath)) {
        return entry.id;
    }
    const QString dir = parentOf(oldPath);
    const QString newName = freeBundleName(dir, safeEntryName(title, entry.extension), false, entry.fileName);
    const QString newPath = join(dir, newName);
    if (newPath == oldPath) {
        return entry.id;
    }
    const QString newId = entryIdFor(dataRoot, newPath);
    // One that a kill left is finished first: a record describes one rename.
    finishRecordedRename(dataRoot);
    const bool native = entry.kind == NoteEntryKind::nativeNote;
    const bool movesAssets = renameMovesAssets(oldPath, native);
    StorageFs::writeFileAtomically(renameIntentFile(dataRoot),
                                   encodeIntent({entry.id, newId, QString(), movesAssets}));
    carryOutRename(oldPath, newPath, native, movesAssets);
    StorageFs::removeFile(renameIntentFile(dataRoot));
    return newId;
}

QString NotesModuleStorage::createFolder(const QString& dataRoot, const QString& name,
                                         const std::optional<QString>& parentId) {
    const QString parent = targetFolderDirectory(dataRoot, parentId);
    StorageFs::createDirectories(parent);
    const QString chosen = freeBundleName(parent, safeEntryName(name), true);
    const QByteArray meta = serializeFolderMeta(Clock::nowMicros()).toUtf8();
    const QString path = StorageFs::createDirectoryWith(
        parent, chosen, [&](const QString& dir) { StorageFs::writeNewFile(folderMetaFile(dir), meta); });
    return entryIdFor(dataRoot, path);
}

// --- tree operations -------------------------------------------------------------------------

QString NotesModuleStorage::createNativeNote(const QString& dataRoot, const QString& title, const QString& folderId) {
    Json block = Json::object();
    block["id"] = "b1";
    block["type"] = "paragraph";
    Json op = Json::object();
    op["insert"] = "\n";
    block["delta"] = Json::array({op});
    const std::int64_t now = Clock::nowMicros();
    return createSeedNativeNote(dataRoot, title, seedDocumentJson(Json::array({block})), now, folderId, now, false);
}

QString NotesModuleStorage::renameFolder(const QString& dataRoot, const QString& folderId, const QString& newName) {
    if (!isLiveEntryId(folderId)) {
        return folderId;
    }
    const QString path = join(dataRoot, folderId);
    if (folderId.isEmpty() || folderId == kNotesRootId || !isRealDirectory(path)) {
        return folderId;
    }
    const QString parent = parentOf(path);
    const QString target = join(parent, freeBundleName(parent, safeEntryName(newName), true, nameOf(path)));
    if (target != path) {
        moveEntry(path, target);
    }
    return entryIdFor(dataRoot, target);
}

bool NotesModuleStorage::pathIsInsideFolder(const QString& candidateId, const QString& folderId) {
    QString candidate = candidateId.trimmed();
    QString folder = folderId.trimmed();
    if (candidate.isEmpty() || folder.isEmpty() || candidate == kNotesRootId) {
        return false;
    }
    candidate.replace(QLatin1Char('\\'), QLatin1Char('/'));
    folder.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return candidate == folder || candidate.startsWith(folder + QLatin1Char('/'));
}

}  // namespace vantory
