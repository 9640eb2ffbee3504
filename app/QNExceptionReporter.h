#pragma once

#include "platform/core/ExceptionHandling.h"
#include "platform/ui/ModalPresenter.h"

#include <QString>
#include <QTimeZone>

namespace platform {
struct AtomicWriteFaults;
}

// Makes the report of one exception: a dated entry at the top of the day's
// report file on the Desktop, and a critical alert naming the exception and
// the file.
class QNExceptionReporter {
public:
    QNExceptionReporter() = default;

    // Seconds since the reference date (platform::Clock); 0 until set.
    double date() const { return m_date; }
    void setDate(double date) { m_date = date; }
    const platform::ExceptionInfo &exception() const { return m_exception; }
    void setException(const platform::ExceptionInfo &exception) { m_exception = exception; }
    // Read, not used: every kind is reported alike.
    unsigned mask() const { return m_mask; }
    void setMask(unsigned mask) { m_mask = mask; }

    // Writes the report and shows the alert (main thread only). The alert
    // says where the report is, or that it could not be saved and why.
    void reportAndAlert();
    // Writes the report only: answers whether it was saved (else why, and
    // the report goes to stderr) and where.
    bool writeReport(QString *error = nullptr, QString *path = nullptr);
    // A report of an exception now, written without an alert (no one to ask, or no one to show it).
    static void reportWithoutAlert(const platform::ExceptionInfo &exception, unsigned mask);
    // The alert for a report written (or not) at path.
    void alert(const QString &path, bool saved, const QString &error);
    platform::ui::Alert alertFor(const QString &path, bool saved, const QString &error) const;

    // Puts one report at the top of the file at path; the file's earlier bytes
    // follow it unchanged. Answers false, and leaves what is there as it was, when
    // it is no regular file of the user's (never followed when a link), cannot be
    // read, or the new one cannot be written.
    bool fileReportWithException(const platform::ExceptionInfo &exception, const QString &path,
                                 QString *error = nullptr);
    // The text of one report, followed by earlier (the former file).
    QByteArray formatReport(const platform::ExceptionInfo &exception, const QByteArray &earlier) const;
    // The file of the report's date: "<Desktop>/Lovo_report_<y>_<m>_<d>.text"
    // (the home folder without a Desktop). When that name holds a day's file grown
    // too large, or anything but a regular file of the user's (a link, a folder), the
    // day continues in "…_2.text" and on.
    QString reportPath() const;

    // The machine's model name, "Unknown" when it is missing, empty or not ASCII.
    static QString machineName();
    // The date as the calendar date prints itself: "2024-05-03 14:02:11 +0200".
    static QString describeDate(double date);
    static QString operatingSystemVersionString();

    // Tests' seams: the model file, the system's text, the time zone, the home folder and faults of the writer.
    static void setModelFile(const QString &path);
    static void setOperatingSystemText(const QString &text);
    static void setTimeZone(const QTimeZone &zone);
    // The home folder whose Desktop gets the reports; empty: the user's.
    static void setHomeFolder(const QString &path);
    static void setWriteFaults(const platform::AtomicWriteFaults *faults);
    // Forgets which exceptions were reported this launch.
    static void resetReportedExceptions();

    static constexpr qint64 MaxDayFileBytes = 8 * 1024 * 1024;
    static constexpr int MaxDayFiles = 100;
    static constexpr int MaxReasonInFile = 64 * 1024;
    static constexpr int MaxReasonInAlert = 1000;

private:
    double m_date = 0;
    platform::ExceptionInfo m_exception;
    unsigned m_mask = 0;
};
