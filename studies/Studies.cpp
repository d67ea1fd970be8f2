/*
 * Registers openers that each build a study window on the stack, show it modally and free it when
 * it closes.
 */
#include "Studies.h"

#include "IMDGraphUnit.h"
#include "IMDMappingUnit.h"
#include "Modal.h"
#include "RealTimeADCunit.h"
#include "StudyWindows.h"
#include "main.h"

void InstallStudyWindows()
{
    // Show also points RealTimeADCForm at the window while it is open.
    studyWindows().RealTimeADC = [](TForm1& owner) { TRealTimeADCForm::Show(owner); };
    studyWindows().IMDGraph = [](TForm1& owner) {
        TIMDgraphForm form(owner);
        ShowModal(form);
    };
    studyWindows().IMDMapping = [](TForm1& owner) {
        TIMDmappingForm form(owner);
        ShowModal(form);
    };
}
