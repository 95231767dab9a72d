// Marking the current recording processed. The rename and the move to the next entry come
// with the marking feature; until then the command does nothing.
#include "app/main_window.h"

void TForm1::N13Click() {}
