// Kivo: the desktop program. Everything lives in the UI library; this only starts it.

#include "app/kivo_app.h"

int main(int argc, char** argv) { return kivo::app::CKivoApp().Run(argc, argv); }
