#pragma once
// The study windows (live monitor, IMD study, IMD mapping) live in studies/, which builds on
// this folder. The main window opens them through these entries; the program fills them at
// start with InstallStudyWindows() (studies/Studies.h), and so does a test that opens them.
// An entry shows its window modally and returns when the window has closed; an empty entry
// opens nothing.
#include <functional>

class TForm1;

struct StudyWindows {
    std::function<void(TForm1& owner)> RealTimeADC;
    std::function<void(TForm1& owner)> IMDGraph;
    std::function<void(TForm1& owner)> IMDMapping;
};

StudyWindows& studyWindows();
