#include "Studies.h"

#include "StudyWindows.h"

void InstallStudyWindows()
{
    // Each window adds its entry here as it is built.
}
