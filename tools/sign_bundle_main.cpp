// korbelin-sign-bundle BUNDLE KEY.pem — writes the bundle signature and
// prints the team identifier it carries.
#include "tools/bundle_signer.h"
#include "update/bundle_signature.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <cstdio>

// Exits with 0 only after the written signature has been read back and accepted, with 2 for wrong
// usage and with 1 for other failures.
int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Signs a Korbelin.app bundle with an Ed25519 private key."));
    parser.addHelpOption();
    parser.addPositionalArgument(QStringLiteral("bundle"),
                                 QStringLiteral("The Korbelin.app folder."));
    parser.addPositionalArgument(
        QStringLiteral("key"),
        QStringLiteral("PEM private key (openssl genpkey -algorithm ed25519)."));
    parser.process(app);
    const QStringList args = parser.positionalArguments();
    // showHelp does not return, so both arguments exist below.
    if (args.size() != 2) parser.showHelp(2);

    // The key is loaded before the bundle is touched, so a wrong key file leaves the bundle
    // unchanged.
    const auto key = SigningKey::load(args[1]);
    if (!key) {
        std::fprintf(stderr, "%s: not an Ed25519 private key\n", qPrintable(args[1]));
        return 1;
    }
    if (const auto error = signBundle(args[0], *key)) {
        std::fprintf(stderr, "%s\n", qPrintable(*error));
        return 1;
    }
    // Check what was written the way the updater will.
    const auto team = BundleSignature::teamIdentifier(args[0]);
    // The signature files are already in the bundle at this point and stay there when this check
    // fails.
    if (!team) {
        std::fprintf(stderr, "%s: signature does not verify after signing\n", qPrintable(args[0]));
        return 1;
    }
    // The identifier is the only text printed here on success, so a script can capture it.
    std::printf("%s\n", qPrintable(*team));
    return 0;
}
