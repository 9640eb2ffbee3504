#pragma once

#include <QString>

// Every text the program shows outside its window resources, looked up by key
// in the application's string table. Callers never spell a key themselves.
class WLUIString {
public:
#define LOVO_UI_STRING(method, key) static QString method();
#include "model/WLUIStringTable.inc"
#undef LOVO_UI_STRING
};
