#pragma once

#include <QString>

namespace platform {

// Names of the document attributes that rich text carries beside its text
// (RTF's info group, a Word document's core properties). Values are strings,
// except KeywordsDocumentAttribute, a QVariantList of strings, one keyword an
// element.
inline const QString TitleDocumentAttribute = QStringLiteral("NSTitleDocumentAttribute");
inline const QString AuthorDocumentAttribute = QStringLiteral("NSAuthorDocumentAttribute");
inline const QString CompanyDocumentAttribute = QStringLiteral("NSCompanyDocumentAttribute");
inline const QString CopyrightDocumentAttribute = QStringLiteral("NSCopyrightDocumentAttribute");
inline const QString SubjectDocumentAttribute = QStringLiteral("NSSubjectDocumentAttribute");
inline const QString KeywordsDocumentAttribute = QStringLiteral("NSKeywordsDocumentAttribute");
inline const QString CommentDocumentAttribute = QStringLiteral("NSCommentDocumentAttribute");
inline const QString DocumentTypeDocumentAttribute = QStringLiteral("NSDocumentTypeDocumentAttribute");

} // namespace platform
