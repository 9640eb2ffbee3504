// Plain sentences of known words, for the benchmarks of spelling and of launching.
#pragma once

#include <QRandomGenerator>
#include <QString>
#include <QStringList>

#include <algorithm>

namespace bench {

inline const QStringList Words{"the",   "quick", "brown", "fox",   "jumps",  "over",  "lazy",   "dog",   "garden",
                               "apple", "paper", "river", "stone", "window", "house", "letter", "music", "number"};

// Whole words only, between minimum and maximum characters: a word cut at the end
// would be a misspelling.
inline QString sentence(QRandomGenerator &random, int minimum, int maximum)
{
    qsizetype longest = 0;
    for (const QString &word : Words)
        longest = std::max(longest, word.size());
    const int length = random.bounded(minimum, int(maximum - longest) + 1);
    QString text;
    while (text.size() < length) {
        if (!text.isEmpty())
            text += QLatin1Char(' ');
        text += Words[random.bounded(Words.size())];
    }
    return text;
}

} // namespace bench
