#pragma once

#include "platform/graphics/Image.h"

#include <QImage>
#include <QSizeF>
#include <QString>
#include <QStringList>

// Named row and toolbar images, and the faded mask of large drag images.
namespace NSImagePrivateCategories {

// The application's image of that name: an image registered in code under
// that name (the row images among them), else the first of
// <folder>/<name>.png (or <folder>/<name> when the name carries its
// extension) over the search folders, with <name>@2x.png beside it as a
// second bitmap for twice the pixels. A null image when there is none or
// the name is not a plain file name. A bitmap without an alpha channel is
// answered with one.
platform::Image UIImageNamed(const QString &name);

// Where UIImageNamed looks, in order; ":/images" at first. Tests and hosts
// with their own resources change it; resetImageSearchPaths brings the
// default back.
QStringList imageSearchPaths();
void setImageSearchPaths(const QStringList &folders);
void resetImageSearchPaths();

// 257 x 257: above this a drag image gets faded edges.
QSizeF dragImageAlphaMaskLimitSize();

// A mask of size's pixels (sizes rounded up to whole pixels): opaque, except
// that a side longer than its threshold (at least 256) fades out over the
// outer 128 pixels of both its ends, and the corners fade radially when both
// sides are longer. A null image for an empty size or one too large to make.
QImage dragImageAlphaMaskWithSizeWithThreshold(const QSizeF &size, const QSizeF &threshold);

} // namespace NSImagePrivateCategories
