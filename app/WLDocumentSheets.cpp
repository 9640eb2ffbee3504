// The document's side of its sheets and accessories: each is made on first use.
#include "app/WLDocument.h"

#include "app/WLExportAccessoryViewController.h"
#include "app/WLNumberingController.h"
#include "app/WLPageLayoutAccessoryViewController.h"
#include "app/WLPropertyController.h"

WLExportAccessoryViewController &WLDocument::exportAccessoryViewController()
{
    if (!m_exportAccessory)
        m_exportAccessory = std::make_unique<WLExportAccessoryViewController>(*this);
    return *m_exportAccessory;
}

WLPageLayoutAccessoryViewController &WLDocument::pageLayoutAccessoryController()
{
    if (!m_pageLayoutAccessory)
        m_pageLayoutAccessory = std::make_unique<WLPageLayoutAccessoryViewController>(*this);
    return *m_pageLayoutAccessory;
}

WLPropertyController &WLDocument::propertyController()
{
    if (!m_propertyController)
        m_propertyController = std::make_unique<WLPropertyController>(*this);
    return *m_propertyController;
}

WLNumberingController &WLDocument::numberingController()
{
    if (!m_numberingController)
        m_numberingController = std::make_unique<WLNumberingController>(*this);
    return *m_numberingController;
}

quint64 WLDocument::exportStringType()
{
    return exportAccessoryViewController().exportStringType();
}

void WLDocument::setExportStringType(quint64 type)
{
    WLExportAccessoryViewController &accessory = exportAccessoryViewController();
    accessory.setValueForKey(bool(type & 1), WLExportAccessoryViewController::IncludeNumberingKey);
    accessory.setValueForKey(bool(type & 2), WLExportAccessoryViewController::IndentKey);
    accessory.setValueForKey(bool(type & 4), WLExportAccessoryViewController::NoteOnlyKey);
}

platform::StringEncoding WLDocument::exportEncoding()
{
    return exportAccessoryViewController().encodingAssistant().selectedEncoding();
}

void WLDocument::setExportEncoding(platform::StringEncoding encoding)
{
    exportAccessoryViewController().encodingAssistant().selectEncoding(encoding);
}
