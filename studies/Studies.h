#pragma once
// Fills the main window's study-window entries (bench/StudyWindows.h) with this folder's windows.
void InstallStudyWindows();
