#include "Studies.h"

#include "RealTimeADCunit.h"
#include "IMDMappingUnit.h"
#include "Modal.h"
#include "StudyWindows.h"

void InstallStudyWindows()
{
    // Each window adds its entry here as it is built.
    studyWindows().RealTimeADC = [](TForm1& owner) { TRealTimeADCForm::Show(owner); };
    studyWindows().IMDMapping = [](TForm1& owner) {
        auto form = std::make_unique<TIMDmappingForm>(owner);
        ShowModal(*form);
    };
}
