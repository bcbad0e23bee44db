// What the host filing system's Options pages share: placing controls in dialog units
// of the page's font, their lists, the refusal message, and ASCII case rules as the
// component uses.
#pragma once

#include <initializer_list>
#include <string>

#include <QFontMetrics>
#include <QHeaderView>
#include <QLineEdit>
#include <QMessageBox>
#include <QRect>
#include <QStringList>
#include <QTreeWidget>
#include <QWidget>

namespace page_support {

// A dialog unit is a quarter of the font's average letter width across (the mean of the
// 52 letters, rounded up) and an eighth of its height down.
class DialogUnits {
public:
    explicit DialogUnits(const QWidget* widget)
    {
        const QFontMetrics metrics(widget->font());
        const int letters = metrics.horizontalAdvance("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ");
        m_x = (letters + 51) / 52;
        m_y = metrics.height();
    }
    int X(int units) const { return units * m_x / 4; }
    int Y(int units) const { return units * m_y / 8; }
    QRect Rect(int x, int y, int width, int height) const { return QRect(X(x), Y(y), X(width), Y(height)); }

private:
    int m_x;
    int m_y;
};

// The control named by its dialog identifier, at its place on the page.
template <typename Control>
Control* Place(Control* control, const char* id, const QRect& where)
{
    control->setObjectName(id);
    control->setGeometry(where);
    return control;
}

// A list of rows chosen one at a time, with its columns' headings and widths.
inline QTreeWidget* MakeList(QWidget* page, const char* id, const QRect& where, const QStringList& headings,
                             std::initializer_list<int> widths)
{
    auto* list = Place(new QTreeWidget(page), id, where);
    list->setRootIsDecorated(false);
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    list->setSelectionBehavior(QAbstractItemView::SelectRows);
    list->setHeaderLabels(headings);
    int column = 0;
    for (const int width : widths)
        list->header()->resizeSection(column++, width);
    list->header()->setStretchLastSection(false);
    return list;
}

inline std::string Lower(std::string text)
{
    for (char& c : text)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c + 32);
    return text;
}

inline bool SameName(const std::string& a, const std::string& b)
{
    return Lower(a) == Lower(b);
}

// Tells the user why an entry was refused, without blocking: the box (object name
// "Message") belongs to the page, and closing it gives the focus back to the edit
// (when there is one).
inline void Refuse(QWidget* page, QLineEdit* edit, const QString& text)
{
    auto* box = new QMessageBox(QMessageBox::Warning, page->windowTitle(), text, QMessageBox::Ok, page);
    box->setObjectName("Message");
    box->setAttribute(Qt::WA_DeleteOnClose);
    if (edit != nullptr) {
        QObject::connect(box, &QMessageBox::finished, edit, [edit] {
            edit->setFocus();
            edit->selectAll();
        });
        edit->setFocus();
    }
    box->open();
}

} // namespace page_support
