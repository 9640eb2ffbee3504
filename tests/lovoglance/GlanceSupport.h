#pragma once

#include "lovoglance/lovoglance_interface.h"

#include <QImage>
#include <QList>
#include <QString>
#include <QTemporaryDir>
#include <QVariantMap>

#include <functional>
#include <memory>

// An in-process host for the generator's callbacks: every page becomes a
// picture of 1 pixel per point on a transparent ground.
struct RecordingHost {
    struct Context {
        bool pdf = false;
        QList<QImage> pages;
        std::unique_ptr<class QPainter> painter;
        QSizeF size;
    };
    LovoGlanceHostFunctions functions{};
    LovoGlanceRequest request{};
    int contextsMade = 0;
    int contextsReleased = 0;
    bool flushed = false;
    QList<QImage> pages; // of the context flushed last
    QString kind;        // "pdf" or "thumbnail" of the context flushed

    RecordingHost();
};

// A document saved by the model: `items` items under the root, titled
// "Item n", with the root's keys; written into dir, answered as a path.
QString writeOutline(const QTemporaryDir &dir, const QString &name, int items, const QVariantMap &keys = {},
                     bool nested = false);
// A document saved by the model, its outline and root keys made by fill.
QString writeOutlineWith(const QTemporaryDir &dir, const QString &name,
                         const std::function<void(class QNDataSource &)> &fill);
// As above, items n labelled n % 8 and with a note each third.
QString writeLabelledOutline(const QTemporaryDir &dir, const QString &name, int items, const QVariantMap &keys);

// The count of pixels of two same-sized pictures that differ by more than
// `tolerance` in any channel.
qint64 differingPixels(const QImage &a, const QImage &b, int tolerance);
