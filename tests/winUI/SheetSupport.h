// Shared pieces of the Options sheet tests: steps run on the sheet while it runs
// modally, and its tab titles.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include <QApplication>
#include <QTabWidget>
#include <QTimer>

#include "winUI/CPropertiesDlg.h"

// When a sheet runs modally, runs the steps on it.
struct WhenSheet {
    explicit WhenSheet(std::function<void(CPropertiesDlg*)> steps)
    {
        timer.setInterval(10);
        QObject::connect(&timer, &QTimer::timeout, [this, steps] {
            if (auto* sheet = qobject_cast<CPropertiesDlg*>(QApplication::activeModalWidget())) {
                timer.stop();
                steps(sheet);
            }
        });
        timer.start();
    }
    QTimer timer;
};

inline std::vector<std::string> Titles(CPropertiesDlg* sheet)
{
    std::vector<std::string> titles;
    for (int i = 0; i < sheet->GetPageCount(); ++i)
        titles.push_back(sheet->Tabs()->tabText(i).toStdString());
    return titles;
}
