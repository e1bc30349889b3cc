/*
 * Connects one scene book to its two callers: MIDI control, through a loader callback that turns a
 * SceneError into a mixer message, and the session bus, through the service.
 */
#include "app/remote_control.h"

#include "model/midi_control.h"
#include "model/mixer_model.h"

#include <QDBusConnection>

RemoteControl::RemoteControl(MixerModel& model)
    : m_model(model), m_scenes(model), m_service(model, m_scenes) {
    m_model.midi()->setSceneLoader([this](const QString& name) {
        try {
            m_scenes.load(name);
        } catch (const SceneError& e) {
            m_model.setMessage(e.message());
        }
    });
    QString why;
    m_published = m_service.publish(QDBusConnection::sessionBus(), &why);
    if (!m_published)
        qWarning("korbelin: no remote control on the session bus: %s", qPrintable(why));
}

RemoteControl::~RemoteControl() {
    // The loader captures this, so it is cleared before the scene book goes.
    m_model.midi()->setSceneLoader({});
}
