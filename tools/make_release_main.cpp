// korbelin-make-release [options] BUNDLE KEY.pem OUT.zip — zips a signed
// bundle and prints its feed entry (JSON) on standard output.
#include "tools/release_archive.h"
#include "update/bundle_signature.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QJsonDocument>
#include <cstdio>

// Exits with 2 for wrong usage and 1 when a step fails. Reasons go to standard error, so standard
// output holds nothing but the JSON entry and can be redirected to a file.
int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Zips a signed Korbelin.app and prints its release feed entry."));
    parser.addHelpOption();
    const QCommandLineOption url(QStringLiteral("url"),
                                 QStringLiteral("Where the archive will be published (https)."),
                                 QStringLiteral("url"));
    const QCommandLineOption notes(QStringLiteral("notes"), QStringLiteral("Release notes."),
                                   QStringLiteral("text"));
    const QCommandLineOption minimum(QStringLiteral("minimum-system"),
                                     QStringLiteral("Lowest glibc version it runs on."),
                                     QStringLiteral("version"));
    parser.addOptions({url, notes, minimum});
    parser.addPositionalArgument(QStringLiteral("bundle"),
                                 QStringLiteral("The signed Korbelin.app."));
    parser.addPositionalArgument(QStringLiteral("key"), QStringLiteral("PEM Ed25519 private key."));
    parser.addPositionalArgument(QStringLiteral("zip"), QStringLiteral("The archive to write."));
    parser.process(app);
    const QStringList args = parser.positionalArguments();
    const QUrl address(parser.value(url), QUrl::StrictMode);
    // showHelp ends the process, so the three arguments exist from here on. Leaving out --url also
    // ends here, which makes that option required in practice.
    if (args.size() != 3 || !address.isValid() || address.scheme() != u"https") parser.showHelp(2);

    // A value here means the bundle failed its check. This comes before makeRelease, so an
    // unsigned or changed bundle never gets as far as an archive.
    if (const auto problem = BundleSignature::problem(args[0])) {
        std::fprintf(stderr, "%s: bundle signature: %s\n", qPrintable(args[0]),
                     qPrintable(*problem));
        return 1;
    }
    const auto key = SigningKey::load(args[1]);
    if (!key) {
        std::fprintf(stderr, "%s: not an Ed25519 private key\n", qPrintable(args[1]));
        return 1;
    }
    QString error;
    // Not const, because the optional fields are added to the entry afterwards.
    auto entry = makeRelease(args[0], args[2], *key, address, &error);
    if (!entry) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    // Testing isSet keeps a field out of the JSON when its option was not given. Both fields are
    // added after signing and the signature covers only the archive bytes, so changing them does
    // not invalidate it.
    if (parser.isSet(notes)) entry->insert(QStringLiteral("notes"), parser.value(notes));
    if (parser.isSet(minimum))
        entry->insert(QStringLiteral("minimumSystemVersion"), parser.value(minimum));
    // Both temporary documents give the same bytes, and the first lives until fwrite returns, so
    // its data pointer stays valid during the write.
    std::fwrite(QJsonDocument(*entry).toJson().constData(), 1,
                static_cast<size_t>(QJsonDocument(*entry).toJson().size()), stdout);
    return 0;
}
