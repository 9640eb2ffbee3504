#include "outlineview/QNTreeCell.h"

std::unique_ptr<platform::Cell> QNTreeCell::copy() const
{
    return std::unique_ptr<platform::Cell>(new QNTreeCell(*this));
}

std::unique_ptr<platform::Cell> QNListCell::copy() const
{
    return std::unique_ptr<platform::Cell>(new QNListCell(*this));
}

QNTreeCellCore::DrawingPtr QNListCell::branchImage()
{
    return openInWindowMarkImage();
}
