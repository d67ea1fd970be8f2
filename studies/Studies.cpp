#include "Studies.h"

#include "IMDGraphUnit.h"
#include "Modal.h"
#include "StudyWindows.h"
#include "main.h"

void InstallStudyWindows()
{
    // Each window adds its entry here as it is built.
    studyWindows().IMDGraph = [](TForm1& owner) {
        TIMDgraphForm form(owner);
        ShowModal(form);
    };
}
