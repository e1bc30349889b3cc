// Shared pieces of the device layer's tests: a Qt application on the main
// thread, the null audio system reset around every test, and a probe that
// reads an engine's channel maps back through its public interface.
#pragma once

#include "audio/channel_map.h"
#include "audio/hal/null/null_system.h"

#include <QCoreApplication>
#include <QString>
#include <array>
#include <gtest/gtest.h>

class NullAudioTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { app(); }
    void SetUp() override { null().reset(); }
    void TearDown() override { null().reset(); }

    static QCoreApplication& app() {
        static int argc = 1;
        static char name[] = "korbelin_audio_test";
        static char* argv[] = {name, nullptr};
        static QCoreApplication instance(argc, argv);
        return instance;
    }
    static hal::NullSystem& null() {
        app();
        hal::NullSystem* s = hal::NullSystem::current();
        if (!s) throw std::runtime_error("the audio tests need KORBELIN_AUDIO=null");
        return *s;
    }
    static AudioObjectID addDevice(const QString& uid, uint32_t in, uint32_t out) {
        return null().addDevice({uid, uid + QStringLiteral(" device"), in, out});
    }
};

struct EngineMaps {
    std::array<ChannelPair, 7> strips;
    std::array<ChannelPair, 5> buses;
};

// Reads every strip's and bus's channel numbers by running the engine over
// buffers of its own (strip meters name the input channel that fed them; a
// strip routed to one bus at a time names that bus's output channels).
// Changes the engine's routes, strip 0's channels and its meters; only for an
// engine without a running I/O procedure.
EngineMaps probeEngineMaps(kr_engine* engine, int inputChannels, int outputChannels);

class EngineController;
// Checks that the controller holds nothing, the null system has no
// aggregate, tap or I/O procedure left, and every engine channel is −1.
void expectStoppedController(EngineController& controller);

// The rate the engine runs at, read from how fast strip 0's meter falls over
// a chunk of silence. Changes strip 0's channels and its meters; only for an
// engine without a running I/O procedure.
double probeEngineRate(kr_engine* engine);
