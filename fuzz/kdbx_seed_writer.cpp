// Writes one valid seed for each fuzz mode into the folder given as the only argument.

#include "kdbx_fuzz_common.h"

#include "core/crypto/secure_random.h"
#include "features/passwords/infrastructure/kdbx/kdbx_format.h"
#include "features/passwords/infrastructure/kdbx/kdbx_xml.h"

#include <QFile>

#include <cstdio>

using namespace vantory;
using namespace vantory::kdbx;

namespace {

Database sample() {
    const QDateTime now = QDateTime::fromSecsSinceEpoch(1714789207, Qt::UTC);
    Database db = Database::createVault(QStringLiteral("Seed 种子"), now);
    db.setDescription(QStringLiteral("fuzz seed"), now);
    Group group = Group::create(Database::randomUuid(db.usedUuids()), QStringLiteral("Group"), 48, now);
    Entry entry = Entry::create(Database::randomUuid(db.usedUuids()), now);
    entry.setString(fields::kTitle, QStringLiteral("Title"));
    entry.setString(fields::kUserName, QStringLiteral("user"));
    entry.setString(fields::kPassword, QStringLiteral("pass-密码"), true);
    entry.tags = {QStringLiteral("a"), QStringLiteral("b")};
    entry.customData.set(QStringLiteral("orvane.favorite"), QStringLiteral("true"), now);
    entry.attachments.append({QStringLiteral("a.txt"), QByteArray("attachment"), true});
    Entry old = entry;
    old.setString(fields::kPassword, QStringLiteral("old"), true);
    entry.history.push_back(old);
    group.entries.push_back(entry);
    db.root.groups.push_back(group);
    return db;
}

bool save(const QString& folder, const char* name, fuzz::Mode mode, const QByteArray& body) {
    QFile file(folder + u'/' + QLatin1String(name));
    QByteArray bytes(1, char(mode));
    bytes += body;
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: kdbx_seed_writer FOLDER\n");
        return 2;
    }
    const QString folder = QString::fromLocal8Bit(argv[1]);
    const Database db = sample();
    WriteOptions aes;
    aes.kdf = KdfParameters::aesKdf(50);
    WriteOptions argon;
    argon.kdf = KdfParameters::vaultDefault();
    argon.kdf.memoryBytes = 64 * 1024;
    argon.kdf.iterations = 1;
    SecureBytes streamKey(64, 7);
    const SecureBytes payload = detail::buildKdbx4Payload(db, streamKey);
    QByteArray document3;
    {
        detail::InnerStream stream(InnerStreamKind::Salsa20, fuzz::kStreamKey);
        QList<detail::PoolBinary> pool;
        document3 = detail::writeXml(db, stream, pool);
    }
    const bool ok = save(folder, "file-aes", fuzz::kFile, writeDatabase(db, fuzz::kPassword, aes))
                    && save(folder, "file-argon2", fuzz::kFile, writeDatabase(db, fuzz::kPassword, argon))
                    && save(folder, "payload", fuzz::kPayload, viewOf(payload).toByteArray())
                    && save(folder, "compressed", fuzz::kCompressed, detail::gzip(viewOf(payload)))
                    && save(folder, "dictionary", fuzz::kDictionary, detail::kdfToDictionary(argon.kdf))
                    && save(folder, "document3", fuzz::kDocument3, document3);
    return ok ? 0 : 1;
}
