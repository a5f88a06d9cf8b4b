#include "features/boards/infrastructure/boards_storage.h"

#include "features/boards/infrastructure/boards_storage_internal.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QStringDecoder>

#include <algorithm>
#include <cstring>

namespace vantory {

using namespace boards_storage_detail;

namespace {

QString absoluteKey(const QString& root) {
    return QDir::cleanPath(QFileInfo(root.isEmpty() ? QStringLiteral(".") : root).absoluteFilePath());
}

// A header value holding a line break would end the header block early and turn the rest of
// the file into description; the break is written as a blank instead.
QString headerValue(const QString& value) {
    if (!value.contains(QLatin1Char('\n')) && !value.contains(QLatin1Char('\r'))) {
        return value;
    }
    QString line = value;
    line.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
    line.replace(QLatin1Char('\r'), QLatin1Char(' '));
    line.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return line;
}

}  // namespace

namespace boards_storage_detail {

QString hexOf(const std::array<char, 16>& digest) {
    return QString::fromLatin1(QByteArray(digest.data(), qsizetype(digest.size())).toHex());
}

Digest digestOf(const QByteArray& bytes) {
    const QByteArray hash = QCryptographicHash::hash(bytes, QCryptographicHash::Blake2s_128);
    Digest digest;
    std::memcpy(digest.data(), hash.constData(), digest.size());
    return digest;
}

TaskForm formOf(const QString& title, const QByteArray& content, const QByteArray& meta) {
    return {title, digestOf(content), digestOf(meta)};
}

QString cacheKey(const QString& root) {
    const QString canonical = QFileInfo(root.isEmpty() ? QStringLiteral(".") : root).canonicalFilePath();
    return canonical.isEmpty() ? absoluteKey(root) : canonical;
}

QByteArray encodeJson(const Json& map) {
    const std::string text = encodePrettyJson(map);
    return QByteArray(text.data(), qsizetype(text.size()));
}

QString rightTrimmed(const QString& text) {
    qsizetype end = text.size();
    while (end > 0 && text.at(end - 1).isSpace()) {
        --end;
    }
    return text.left(end);
}

QString decodeUtf8(const QByteArray& bytes, bool* valid) {
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    *valid = !decoder.hasError();
    return text;
}

QStringList readStringList(const Json* value) {
    return value && value->is_array() ? jsonfield::lenientTrimmedStringList(*value) : QStringList();
}

BoardColumns readStringColumns(const Json* value) {
    BoardColumns lanes;
    if (value && value->is_array()) {
        for (const Json& lane : *value) {
            if (lane.is_array()) {
                lanes.append(readStringList(&lane));
            }
        }
    }
    return lanes;
}

// An order list naming one record twice would give that record twice.
QStringList withoutRepeats(const QStringList& ids) {
    QStringList out;
    QSet<QString> seen;
    for (const QString& id : ids) {
        if (!seen.contains(id)) {
            seen.insert(id);
            out.append(id);
        }
    }
    return out;
}

Json spaceMetaJson(const TaskWorkspace& space) {
    Json map = Json::object();
    map["id"] = jsonString(space.id);
    map["name"] = jsonString(space.name);
    map["description"] = jsonString(space.description);
    Json lanes = Json::array();
    for (const QStringList& lane : BoardsModuleStorage::normalizeBoardColumns(space.boardColumns, idsOf(space.boards))) {
        lanes.push_back(jsonStringList(lane));
    }
    map["boardColumns"] = std::move(lanes);
    return map;
}

Json boardMetaJson(const TaskBoard& board) {
    Json map = Json::object();
    map["id"] = jsonString(board.id);
    map["name"] = jsonString(board.name);
    map["focus"] = jsonString(board.focus);
    map["team"] = jsonString(board.team);
    map["taskOrder"] = jsonStringList(idsOf(board.tasks));
    return map;
}

Json taskMetaJson(const TaskItem& task) {
    Json map = Json::object();
    map["id"] = jsonString(task.id);
    const QString createdAt = task.createdAt.trimmed();
    if (!createdAt.isEmpty()) {
        map["createdAt"] = jsonString(createdAt);
    }
    return map;
}

// The JSON object of a stored meta.json, or an empty one.
Json storedJson(const Bytes& bytes) {
    std::optional<Json> parsed = bytes ? tryParseJson(bytes->toStdString()) : std::nullopt;
    return parsed && parsed->is_object() ? std::move(*parsed) : Json::object();
}

TaskForm formOf(const TaskItem& task) {
    return formOf(task.title, BoardsModuleStorage::buildTaskContent(task).toUtf8(), encodeJson(taskMetaJson(task)));
}


// A content.txt with text but none of the header lines a task is written with was not written
// by this program: all of its text is the task's description (a line with a colon is not taken
// for a header), and the file is kept as a broken copy before it is put into its own form.
bool lacksTaskHeaders(const QMap<QString, QString>& headers) {
    static const char* const known[] = {"title", "status",        "priority", "importance",
                                        "urgency", "quadrantorder", "due",      "color"};
    return std::none_of(std::begin(known), std::end(known),
                        [&headers](const char* name) { return headers.contains(QLatin1String(name)); });
}

bool isHeaderlessContent(const QByteArray& content, const TaskContentText& decoded) {
    // What this program writes starts with the title line: only other texts need parsing.
    return !content.startsWith("title:") && !decoded.text.trimmed().isEmpty() &&
           lacksTaskHeaders(decoded.parsed.headers);
}

bool isHeaderlessContent(const Bytes& content) {
    if (!content || content->startsWith("title:")) {
        return false;
    }
    return isHeaderlessContent(*content, TaskContentText(*content));
}

// A content.txt of this program's form (its title, status and priority lines first, as every
// write gives them) that lacks one of the header lines after them, or ends inside the colour:
// cut short (a full disk, a copy stopped half way). It reads with defaults for what is missing,
// which is no reason to replace it: it stays as it is until the task is changed. (A file made by
// hand with fewer lines is read the same way, and written in the task's own form.)
bool isCutContent(const QByteArray& content, const TaskContentText& decoded) {
    if (!content.startsWith("title: ") || !decoded.valid) {
        return false;
    }
    const QStringView text(decoded.text);
    const qsizetype firstEnd = text.indexOf(QLatin1Char('\n'));
    const qsizetype secondEnd = firstEnd < 0 ? -1 : text.indexOf(QLatin1Char('\n'), firstEnd + 1);
    if (secondEnd < 0 || !text.sliced(firstEnd + 1, secondEnd - firstEnd - 1).startsWith(QLatin1String("status: ")) ||
        !text.sliced(secondEnd + 1).startsWith(QLatin1String("priority: "))) {
        return false;
    }
    const QMap<QString, QString>& headers = decoded.parsed.headers;
    static const char* const written[] = {"title", "status", "priority", "importance", "urgency", "due", "color"};
    if (!std::all_of(std::begin(written), std::end(written),
                     [&headers](const char* name) { return headers.contains(QLatin1String(name)); })) {
        return true;
    }
    const QString colour = headers.value(QStringLiteral("color"));
    return colour.startsWith(QLatin1Char('#')) && colour.size() < 7;
}

bool isCutContent(const Bytes& content) {
    return content && content->startsWith("title: ") && isCutContent(*content, TaskContentText(*content));
}

}  // namespace boards_storage_detail

// --- format ------------------------------------------------------------------------------------------

QString BoardsModuleStorage::buildTaskContent(const TaskItem& task) {
    QString status = task.status;
    if (isTaskCompleted(task)) {
        status = QStringLiteral("done");
    } else if (status.trimmed().isEmpty()) {
        status = QStringLiteral("planned");
    }
    QString text;
    text.reserve(128 + task.title.size() + task.description.size());
    text += QStringLiteral("title: ") + headerValue(task.title);
    text += QStringLiteral("\nstatus: ") + headerValue(status);
    text += QStringLiteral("\npriority: ") + headerValue(task.priority);
    text += QStringLiteral("\nimportance: ") + headerValue(task.importance);
    text += QStringLiteral("\nurgency: ") + headerValue(task.urgency);
    if (task.quadrantOrder) {
        text += QStringLiteral("\nquadrantOrder: ") + QString::number(*task.quadrantOrder);
    }
    text += QStringLiteral("\ndue: ") + headerValue(task.due);
    text += QStringLiteral("\ncolor: ") + normalizeTaskColorHex(task.colorHex, task.priority);
    const QString description = rightTrimmed(task.description);
    if (!description.isEmpty()) {
        text += QStringLiteral("\n---\n") + description;
    }
    return text;
}

ParsedTaskContent BoardsModuleStorage::parseTaskContent(const QString& text) {
    // Lines are looked at where they are; the description is the rest of the text from its
    // first line on.
    const QString normalized =
        text.contains(QLatin1Char('\r')) ? QString(text).replace(QStringLiteral("\r\n"), QStringLiteral("\n")) : text;
    const QStringView all(normalized);
    ParsedTaskContent parsed;
    qsizetype bodyFrom = -1;
    for (qsizetype start = 0;;) {
        const qsizetype end = all.indexOf(QLatin1Char('\n'), start);
        const QStringView line = end < 0 ? all.sliced(start) : all.sliced(start, end - start);
        const QStringView trimmed = line.trimmed();
        if (trimmed == QLatin1String("---")) {
            bodyFrom = end < 0 ? all.size() : end + 1;
            break;
        }
        const qsizetype colon = line.indexOf(QLatin1Char(':'));
        if (colon > 0) {
            parsed.headers.insert(line.first(colon).trimmed().toString().toLower(),
                                  line.sliced(colon + 1).trimmed().toString());
        } else if (!trimmed.isEmpty()) {
            bodyFrom = start;
            break;
        }
        if (end < 0) {
            break;
        }
        start = end + 1;
    }
    if (bodyFrom >= 0) {
        parsed.body = rightTrimmed(normalized.sliced(bodyFrom));
    }
    return parsed;
}

BoardColumns BoardsModuleStorage::normalizeBoardColumns(const BoardColumns& lanes, const QStringList& boardIds) {
    return vantory::normalizeBoardColumns(lanes, boardIds);
}

QList<TaskWorkspace> BoardsModuleStorage::migrateLegacyDefaultWorkspaces(const QList<TaskWorkspace>& spaces) {
    const QString defaultId = QStringLiteral("workspace-default");
    const QString productId = QStringLiteral("workspace-product");
    const QString personalId = QStringLiteral("workspace-personal");

    std::optional<TaskWorkspace> existingDefault;
    std::optional<TaskWorkspace> product;
    std::optional<TaskWorkspace> personal;
    for (const TaskWorkspace& space : spaces) {
        if (space.id == productId) {
            product = space;
        } else if (space.id == personalId) {
            personal = space;
        } else if (space.id == defaultId && !existingDefault) {
            existingDefault = space;
        }
    }
    if (!product && !personal) {
        return spaces;
    }

    QList<TaskBoard> boards;
    BoardColumns lanes;
    QSet<QString> taken;
    auto absorb = [&](const std::optional<TaskWorkspace>& space) {
        if (!space) {
            return;
        }
        for (const QStringList& lane : normalizeBoardColumns(space->boardColumns, idsOf(space->boards))) {
            QStringList kept;
            for (const QString& id : lane) {
                if (taken.contains(id)) {
                    continue;
                }
                taken.insert(id);
                kept.append(id);
                const auto board = std::find_if(space->boards.cbegin(), space->boards.cend(),
                                                [&id](const TaskBoard& b) { return b.id == id; });
                boards.append(*board);
            }
            if (!kept.isEmpty()) {
                lanes.append(kept);
            }
        }
    };
    absorb(existingDefault);
    absorb(product);
    absorb(personal);

    TaskWorkspace merged;
    merged.id = defaultId;
    merged.name = existingDefault ? existingDefault->name : QStringLiteral("默认");
    merged.description =
        existingDefault ? existingDefault->description : QStringLiteral("用于集中整理当前空间下的看板与任务。");
    merged.boards = boards;
    merged.boardColumns = lanes;

    QList<TaskWorkspace> out;
    bool placed = false;
    for (const TaskWorkspace& space : spaces) {
        if (space.id == defaultId || space.id == productId || space.id == personalId) {
            if (!placed) {
                out.append(merged);
                placed = true;
            }
            continue;
        }
        out.append(space);
    }
    return out;
}

bool BoardsModuleStorage::taskWorkspaceListsEqual(const QList<TaskWorkspace>& a, const QList<TaskWorkspace>& b) {
    return a == b;
}

}  // namespace vantory
