// The application's audio failure: a Hungarian message for the user and the
// platform status behind it (0 when there is none).
#pragma once

#include <QString>
#include <cstdint>
#include <exception>
#include <string>

namespace CA {

// 'dev#' for a status whose four bytes are printable ASCII, else the signed
// decimal number.
QString fourCC(int32_t status);

class AudioError : public std::exception {
public:
    AudioError(QString message, int32_t status = 0, QString detail = {});

    QString message;
    int32_t status = 0;
    // The library's own words for the status, where it has them.
    QString detail;

    // The message, followed by " (" detail ")" when there is a detail, else
    // by " (" fourCC ")" when there is a status.
    QString description() const;
    const char* what() const noexcept override { return m_what.c_str(); }

private:
    std::string m_what;
};

} // namespace CA
