// The front end's side of the host filing system's Options pages: a "WinUI" record whose
// AddPropertyPage puts each page on a real Options sheet (CPropertiesDlg) and notes it,
// and helpers that reach the pages' controls by their object names (the dialog ids).
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <QAbstractButton>
#include <QApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QTabWidget>
#include <QTreeWidget>

#include "framework/WinUIRecord.h"
#include "winUI/CPropertiesDlg.h"

struct TestWinUI {
    TestWinUI()
    {
        record = {};
        record.head = {sizeof record, "WinUI", this};
        record.AddPropertyPage = [](WinUIRecord* r, QWidget* page) -> uint32_t {
            Self(r)->added.push_back(page);
            if (Self(r)->sheet != nullptr)
                Self(r)->sheet->AddPage(page);
            return 1;
        };
        record.RemovePropertyPage = [](WinUIRecord* r, QWidget* page) -> uint32_t {
            if (Self(r)->sheet != nullptr)
                Self(r)->sheet->RemovePage(page);
            return 1;
        };
        record.FrameWindow = [](WinUIRecord*) -> QWidget* { return nullptr; };
        record.ViewWindow = [](WinUIRecord*) -> QWidget* { return nullptr; };
        record.SetKeyboardActive = [](WinUIRecord*, uint32_t) {};
        record.SetMouseEventMask = [](WinUIRecord*, uint32_t) {};
        record.GuestToHost = [](WinUIRecord*, int32_t*, int32_t*) -> int32_t { return 0; };
        record.GuestToHostAgain = [](WinUIRecord*, int32_t*, int32_t*) -> int32_t { return 0; };
    }
    static TestWinUI* Self(WinUIRecord* r) { return static_cast<TestWinUI*>(r->head.owner); }
    std::vector<std::string> Titles() const
    {
        std::vector<std::string> titles;
        for (QWidget* page : added)
            titles.push_back(page->windowTitle().toStdString());
        return titles;
    }

    WinUIRecord record;
    CPropertiesDlg* sheet = nullptr;  // pages go here when set
    std::vector<QWidget*> added;
};

namespace pages {

template <typename W>
W* Find(QWidget* page, const char* id)
{
    W* widget = page->findChild<W*>(id);
    EXPECT_NE(widget, nullptr) << id;
    return widget;
}

inline void Click(QWidget* page, const char* id)
{
    if (auto* button = Find<QAbstractButton>(page, id))
        button->click();
}

inline void SetText(QWidget* page, const char* id, const std::string& text)
{
    if (auto* edit = Find<QLineEdit>(page, id))
        edit->setText(QString::fromStdString(text));
}

inline std::string Text(QWidget* page, const char* id)
{
    auto* edit = Find<QLineEdit>(page, id);
    return edit != nullptr ? edit->text().toStdString() : "";
}

using Rows = std::vector<std::vector<std::string>>;

inline Rows RowsOf(QWidget* page, const char* id)
{
    Rows rows;
    if (auto* list = Find<QTreeWidget>(page, id))
        for (int i = 0; i < list->topLevelItemCount(); ++i) {
            std::vector<std::string> row;
            for (int c = 0; c < list->columnCount(); ++c)
                row.push_back(list->topLevelItem(i)->text(c).toStdString());
            rows.push_back(row);
        }
    return rows;
}

// Selects the row whose first column is `name` (clears the selection when none is).
// The rows with the one at that index replaced by the row given (added when the index
// is one past the last); a negative index leaves them as they are.
inline Rows Changed(Rows rows, int index, const std::vector<std::string>& row)
{
    if (index == static_cast<int>(rows.size()))
        rows.push_back(row);
    else if (index >= 0)
        rows[index] = row;
    return rows;
}

inline void Select(QWidget* page, const char* id, const std::string& name)
{
    auto* list = Find<QTreeWidget>(page, id);
    if (list == nullptr)
        return;
    list->clearSelection();
    for (int i = 0; i < list->topLevelItemCount(); ++i)
        if (list->topLevelItem(i)->text(0).toStdString() == name)
            list->setCurrentItem(list->topLevelItem(i));
}

// The text of the page's refusal message, which is then closed; "" when none is open.
inline std::string TakeMessage(QWidget* page)
{
    auto* box = page->findChild<QMessageBox*>("Message");
    if (box == nullptr)
        return "";
    const std::string text = box->text().toStdString();
    box->done(QMessageBox::Ok);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return text;
}

// Saves a picture of the widget under the test folder's "screenshots".
inline void Screenshot(QWidget* widget, const std::string& name)
{
    const std::string folder = std::string(CORVANE_TEST_BIN) + "/screenshots/";
    std::filesystem::create_directories(folder);
    widget->grab().save(QString::fromStdString(folder + name + ".png"));
}

} // namespace pages
