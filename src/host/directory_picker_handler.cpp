#include "host/directory_picker_handler.h"

#include "shell/kit/dialog_service.h"

#include <QDir>
#include <QFileInfo>

namespace vantory {

namespace {

const QString kChannel = QStringLiteral("orvane.directoryPicker");

// A text entry of a map of arguments, trimmed; none when the arguments are not a map or the
// entry is missing or not text.
std::optional<QString> trimmedTextArgument(const QVariant& arguments, const QString& key) {
    if (!isChannelMap(arguments)) {
        return std::nullopt;
    }
    const QVariant value = arguments.toMap().value(key);
    if (!isChannelText(value)) {
        return std::nullopt;
    }
    return value.toString().trimmed();
}

QString prompt(const QVariant& arguments, const QString& fallback) {
    const std::optional<QString> text = trimmedTextArgument(arguments, QStringLiteral("prompt"));
    return text && !text->isEmpty() ? *text : fallback;
}

std::optional<QString> initialDirectory(const QVariant& arguments) {
    const std::optional<QString> text = trimmedTextArgument(arguments, QStringLiteral("initialDirectory"));
    if (!text || text->isEmpty() || !QFileInfo::exists(*text)) {
        return std::nullopt;
    }
    return text;
}

void pick(DialogService& dialogs, FileDialogRequest::Kind kind, const QString& fallbackPrompt, const MethodCall& call,
          const MethodResponder& responder) {
    const FileDialogRequest request{kind, prompt(call.arguments, fallbackPrompt), initialDirectory(call.arguments)};
    dialogs.pickPath(request, [responder](const std::optional<QString>& chosen) {
        if (!chosen || chosen->isEmpty()) {
            responder.success();
            return;
        }
        // Without a trailing slash, except for the root folder itself.
        responder.success(QVariantMap{{QStringLiteral("path"), QDir::cleanPath(*chosen)}});
    });
}

void activateDirectoryBookmark(const QVariant& arguments, const MethodResponder& responder) {
    if (!isChannelMap(arguments)) {
        responder.error(QStringLiteral("invalid_args"), QStringLiteral("Expected bookmark arguments."));
        return;
    }
    const QByteArray text = trimmedTextArgument(arguments, QStringLiteral("bookmarkBase64")).value_or(QString()).toLatin1();
    if (text.isEmpty()) {
        responder.success();
        return;
    }
    const auto decoded = QByteArray::fromBase64Encoding(text, QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || text.size() % 4 != 0) {
        responder.success();
        return;
    }
    // Bookmarks come from a system that has them; nothing here can turn one back into a folder.
    responder.error(QStringLiteral("bookmark_resolve_failed"), QStringLiteral("Failed to resolve a security-scoped bookmark."),
                    QStringLiteral("Security-scoped bookmarks are not supported on this system."));
}

}  // namespace

void registerDirectoryPickerHandler(ChannelRegistry& registry, DialogService& dialogs) {
    registry.host().setMethodCallHandler(kChannel, [&dialogs](const MethodCall& call, const MethodResponder& responder) {
        if (call.method == u"pickDirectory") {
            pick(dialogs, FileDialogRequest::Kind::directory, QStringLiteral("选择文件夹"), call, responder);
        } else if (call.method == u"pickFile") {
            pick(dialogs, FileDialogRequest::Kind::file, QStringLiteral("选择文件"), call, responder);
        } else if (call.method == u"activateDirectoryBookmark") {
            activateDirectoryBookmark(call.arguments, responder);
        } else if (call.method == u"clearActiveDirectoryAccess") {
            // No folder access is ever held, so there is nothing to give back.
            responder.success();
        } else {
            responder.notImplemented();
        }
    });
}

}  // namespace vantory
