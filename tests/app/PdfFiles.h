// What the printing tests share: a save panel answered in code and a look at
// the PDF files written.
#pragma once

#include "platform/document/Document.h"

#include <QByteArray>
#include <QFile>
#include <QString>

#include <vector>

namespace lovotest {

// Answers every save panel with path (cancelled while it is empty) and keeps the requests.
struct SavePanelAnswer : platform::SavePanelPresenter {
    QString path;
    std::vector<platform::SavePanelRequest> requests;
    platform::SavePanelAnswer runSavePanel(const platform::SavePanelRequest &request) override
    {
        requests.push_back(request);
        return {!path.isEmpty(), path, request.type};
    }
};

inline QByteArray contents(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The page objects of a PDF, however the writer ends the type name.
inline int pageObjects(const QByteArray &pdf)
{
    return int(pdf.count("/Type /Page\n") + pdf.count("/Type /Page ") + pdf.count("/Type /Page/") +
               pdf.count("/Type /Page>"));
}

} // namespace lovotest
