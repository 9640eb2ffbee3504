// Between the runtime controller and the data source only: kept out of the
// controller's header, which nearly every file includes.
#pragma once

class QNNumberLabelFormat;
class QNTreeRuntimeAttributesController;

// Whether the controller's outline already numbers with a format equal to
// `format` (a rebuild with it would change no label the numbering makes).
bool isOutlineNumberedWith(const QNTreeRuntimeAttributesController &controller, const QNNumberLabelFormat &format);
