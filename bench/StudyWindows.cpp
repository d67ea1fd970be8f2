#include "StudyWindows.h"

#include "main.h"

StudyWindows& studyWindows()
{
    static StudyWindows windows;
    return windows;
}

void TForm1::RealTimeBtnClick()
{
    if (studyWindows().RealTimeADC) studyWindows().RealTimeADC(*this);
}
