// The Options sheet. Removing a page puts it back to no parent, so the page's owner
// keeps it and deletes it when it likes; the sheet's own destruction does the same for
// the pages still in it.
#include "winUI/CPropertiesDlg.h"

#include <algorithm>

#include <QDialogButtonBox>
#include <QMetaMethod>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

namespace {

// Looks through inherited methods too. Callers use it before invokeMethod, so that a page without
// the hook is passed over quietly.
bool Has(QWidget* page, const char* signature)
{
    return page->metaObject()->indexOfMethod(QMetaObject::normalizedSignature(signature).constData()) >= 0;
}

} // namespace

CPropertiesDlg::CPropertiesDlg(const QString& caption, QWidget* parent) : QDialog(parent)
{
    setWindowTitle(caption);
    setObjectName("Options");
    m_tabs = new QTabWidget(this);
    auto* buttons = new QDialogButtonBox(this);
    m_ok = buttons->addButton(QDialogButtonBox::Ok);
    m_cancel = buttons->addButton(QDialogButtonBox::Cancel);
    m_apply = buttons->addButton(QDialogButtonBox::Apply);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_tabs, 1);
    layout->addWidget(buttons);
    connect(m_ok, &QPushButton::clicked, this, &CPropertiesDlg::accept);
    connect(m_cancel, &QPushButton::clicked, this, &CPropertiesDlg::reject);
    connect(m_apply, &QPushButton::clicked, this, [this] {
        // Nothing is applied unless every initialised page agrees. The sheet stays open, and the
        // button goes grey only if all pages can report the next change.
        if (LeaveAll()) {
            ApplyAll();
            m_apply->setEnabled(!TracksChanges());
        }
    });
    connect(m_tabs, &QTabWidget::currentChanged, this, &CPropertiesDlg::OnCurrentChanged);
}

CPropertiesDlg::~CPropertiesDlg()
{
    // Each pass takes one page out, which ends the loop. It must run here, while the tab widget
    // still exists.
    while (GetPageCount() > 0)
        RemovePage(GetPage(0));
}

void CPropertiesDlg::AddPage(QWidget* page)
{
    if (page == nullptr || m_tabs->indexOf(page) >= 0)
        return;
    // Adding the first tab makes the tab widget report a change of current page; the flag has
    // OnCurrentChanged record the index and do nothing more.
    m_switching = true;
    m_tabs->addTab(page, page->windowTitle());
    m_switching = false;
    // The page's class is known only at run time, so the signal is connected by index.
    // OnPageModified must keep its Q_SLOT mark, or its own index is not found.
    const int modified = page->metaObject()->indexOfSignal("pageModified()");
    if (modified >= 0)
        QMetaObject::connect(page, modified, this, metaObject()->indexOfMethod("OnPageModified()"));
    connect(page, &QObject::destroyed, this, &CPropertiesDlg::Forget, Qt::UniqueConnection);
    if (m_tabs->count() == 1)
        m_current = 0;
    // OnCurrentChanged skipped initialisation because of the flag, so a page that becomes current
    // in an open sheet gets it here. Other pages wait until they are shown.
    if (isVisible() && m_tabs->currentWidget() == page)
        InitIfNeeded(page);
}

void CPropertiesDlg::RemovePage(QWidget* page)
{
    const int index = m_tabs->indexOf(page);
    if (index < 0)
        return;
    // Removing the current tab selects another one. Under the flag, the departing page is not
    // asked whether it may be left.
    m_switching = true;
    m_tabs->removeTab(index);
    m_switching = false;
    // Cuts both pageModified and destroyed, so the owner can later delete the page without calling
    // back into the sheet.
    page->disconnect(this);
    page->hide();
    page->setParent(nullptr);
    m_initialised.erase(std::remove(m_initialised.begin(), m_initialised.end(), page), m_initialised.end());
    // Indexes shift down: with page 2 current, removing page 0 makes the current index 1.
    m_current = m_tabs->currentIndex();
}

int CPropertiesDlg::GetPageCount() const
{
    return m_tabs->count();
}

QWidget* CPropertiesDlg::GetPage(int index) const
{
    return m_tabs->widget(index);
}

void CPropertiesDlg::InitIfNeeded(QWidget* page)
{
    if (page == nullptr || std::find(m_initialised.begin(), m_initialised.end(), page) != m_initialised.end())
        return;
    // Recorded before the call, so a nested request does not initialise the page twice. Pages
    // without initPage are listed too, because LeaveAll and ApplyAll walk this list.
    m_initialised.push_back(page);
    if (Has(page, "initPage()"))
        QMetaObject::invokeMethod(page, "initPage", Qt::DirectConnection);
}

void CPropertiesDlg::OnCurrentChanged(int index)
{
    if (m_switching) {
        m_current = index;
        return;
    }
    // Leaving a page that does not validate keeps it current.
    QWidget* previous = m_current >= 0 ? m_tabs->widget(m_current) : nullptr;
    if (previous != nullptr && previous != m_tabs->widget(index) && Has(previous, "leavePage()")) {
        // Starts as true, so agreement is the result if the call delivers no answer.
        bool ok = true;
        QMetaObject::invokeMethod(previous, "leavePage", Qt::DirectConnection, Q_RETURN_ARG(bool, ok));
        if (!ok) {
            // Going back raises the same signal again. If page 0 refuses a switch to page 2, the
            // nested call only records 0 and does not ask page 0 a second time.
            m_switching = true;
            m_tabs->setCurrentIndex(m_current);
            m_switching = false;
            return;
        }
    }
    m_current = index;
    if (isVisible())
        InitIfNeeded(m_tabs->widget(index));
}

// Asks in the order the pages were first shown and stops at the first refusal, bringing that page
// to the front.
bool CPropertiesDlg::LeaveAll()
{
    for (QWidget* page : m_initialised) {
        if (!Has(page, "leavePage()"))
            continue;
        bool ok = true;
        QMetaObject::invokeMethod(page, "leavePage", Qt::DirectConnection, Q_RETURN_ARG(bool, ok));
        if (!ok) {
            m_tabs->setCurrentWidget(page);
            return false;
        }
    }
    return true;
}

void CPropertiesDlg::ApplyAll()
{
    // Pages not opened in this showing are left out, since they were never initialised.
    for (QWidget* page : m_initialised)
        if (Has(page, "applyPage()"))
            QMetaObject::invokeMethod(page, "applyPage", Qt::DirectConnection);
}

// One page without the signal is enough for false. An empty sheet gives true, which keeps Apply
// off.
bool CPropertiesDlg::TracksChanges() const
{
    for (int i = 0; i < m_tabs->count(); ++i)
        if (m_tabs->widget(i)->metaObject()->indexOfSignal("pageModified()") < 0)
            return false;
    return true;
}

void CPropertiesDlg::OnPageModified()
{
    m_apply->setEnabled(true);
}

// The page is already being destroyed, so its pointer may be compared but not used as a widget.
void CPropertiesDlg::Forget(QObject* page)
{
    // A page deleted by its owner while still in the sheet (the tab went with it).
    m_initialised.erase(std::remove(m_initialised.begin(), m_initialised.end(), page), m_initialised.end());
    m_current = m_tabs->currentIndex();
}

void CPropertiesDlg::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    m_apply->setEnabled(!TracksChanges());
    // Emptying the list makes initPage run again for each page when it is next shown.
    m_initialised.clear();
    m_current = m_tabs->currentIndex();
    InitIfNeeded(m_tabs->currentWidget());
}

void CPropertiesDlg::accept()
{
    // One refusal keeps the sheet open with nothing applied.
    if (!LeaveAll())
        return;
    ApplyAll();
    QDialog::accept();
}
