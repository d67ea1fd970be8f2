#include "Studies.h"

#include "RealTimeADCunit.h"
#include "StudyWindows.h"

void InstallStudyWindows()
{
    // Each window adds its entry here as it is built.
    studyWindows().RealTimeADC = [](TForm1& owner) { TRealTimeADCForm::Show(owner); };
}
