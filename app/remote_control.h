// The running mixer's scenes and its remote control on the session bus, for
// the window and the headless mode alike; MIDI controllers load scenes
// through it too. Without a session bus, or with
// the name taken, the mixer runs on without remote control.
#pragma once

#include "model/scene_book.h"
#include "remote/mixer_service.h"

class MixerModel;

class RemoteControl {
public:
    // [main] Creates the scene book and the service and publishes the
    // service on the session bus; a refusal is logged in one line.
    explicit RemoteControl(MixerModel& model);
    ~RemoteControl();
    RemoteControl(const RemoteControl&) = delete;
    RemoteControl& operator=(const RemoteControl&) = delete;

    SceneBook& scenes() { return m_scenes; }
    bool published() const { return m_published; }

private:
    MixerModel& m_model;
    SceneBook m_scenes;
    MixerService m_service;
    bool m_published = false;
};
