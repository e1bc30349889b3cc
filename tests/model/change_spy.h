// Counts how often a strip or bus model announces one value of the
// parameter table.
#pragma once

#include "model/parameters.h"

#include <QObject>

class ChangeSpy {
public:
    template <typename M> ChangeSpy(M* model, Param::Id id) {
        m_link = QObject::connect(model, &M::changed, [this, id](Param::Id changed) {
            if (changed == id) ++m_count;
        });
    }
    ~ChangeSpy() { QObject::disconnect(m_link); }
    ChangeSpy(const ChangeSpy&) = delete;
    ChangeSpy& operator=(const ChangeSpy&) = delete;

    int count() const { return m_count; }
    void clear() { m_count = 0; }

private:
    QMetaObject::Connection m_link;
    int m_count = 0;
};
