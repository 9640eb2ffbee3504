#pragma once

#include "outlineview/QNTableColumnBase.h"

// The column of the outline views on screen: a width change while the mouse
// is down in the header is the start of a resize by the user, which the
// header brackets.
class QNTableColumn : public QNTableColumnBase {
public:
    using QNTableColumnBase::QNTableColumnBase;
    void setWidth(double width) override;
};
