// A private session bus (its own dbus-daemon) with a mixer model on the null
// audio system published on it, and a second connection that calls it the
// way another program would. Calls are asynchronous and waited for with the
// event loop running, because the service answers on this same thread.
#pragma once

#include "audio/hal/null/null_system.h"
#include "model/mixer_model.h"
#include "model/scene_book.h"
#include "remote/mixer_service.h"
#include "remote/remote_names.h"

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>

class BusTest : public ::testing::Test {
protected:
    static void SetUpTestSuite();
    static void TearDownTestSuite();
    void SetUp() override;
    void TearDown() override;

    // Publishes a fresh model; false when the name could not be taken.
    bool publish();
    void unpublish();

    // Calls a method of the published mixer through the bus; returns the reply.
    QDBusMessage call(const QString& method, const QVariantList& args = {});
    // The error name of a reply, empty for a normal reply.
    static QString errorOf(const QDBusMessage& reply) {
        return reply.type() == QDBusMessage::ErrorMessage ? reply.errorName() : QString();
    }

    // Runs korbelinctl with args against the private bus; its exit status,
    // and what it wrote.
    struct Run {
        int status = -1;
        QString out, err;
    };
    Run ctl(const QStringList& args);

    template <class F> static bool waitFor(F condition, int ceilingMs = 15000);

    static hal::NullSystem& null();
    static QString busAddress();
    // What a program the test runs needs: a UTF-8 locale and this bus.
    static QProcessEnvironment childEnvironment();

    std::unique_ptr<MixerModel> m_model;
    std::unique_ptr<SceneBook> m_scenes;
    std::unique_ptr<MixerService> m_service;
    int m_starts = 0; // starts handed to the engine controller since publish()
};

template <class F> bool BusTest::waitFor(F condition, int ceilingMs) {
    QElapsedTimer clock;
    clock.start();
    while (!condition()) {
        if (clock.elapsed() > ceilingMs) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}
