#pragma once

#include <QChar>
#include <QtGlobal>

namespace platform {

// Where the text the substitution engine needs for the character typed at
// `typedAt` begins, in a paragraph starting at `paragraphStart`: the space
// before the run of non-space characters that ends there (or the
// paragraph's start). No link, dash or replacement crosses a space and the
// engine begins afresh after one, so over the text from there it finds what
// it would over the whole paragraph up to typedAt, for the substitutions
// ending at or covering typedAt. `characterAt` reads the text.
template <class CharacterAt>
qsizetype typingSubstitutionContextStart(CharacterAt characterAt, qsizetype paragraphStart, qsizetype typedAt)
{
    qsizetype at = typedAt;
    while (at > paragraphStart && !QChar(characterAt(at - 1)).isSpace())
        --at;
    return at > paragraphStart ? at - 1 : paragraphStart;
}

} // namespace platform
