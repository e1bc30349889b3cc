#include "app/remote_control.h"

#include <QDBusConnection>

RemoteControl::RemoteControl(MixerModel& model) : m_scenes(model), m_service(model, m_scenes) {
    QString why;
    m_published = m_service.publish(QDBusConnection::sessionBus(), &why);
    if (!m_published)
        qWarning("korbelin: no remote control on the session bus: %s", qPrintable(why));
}
