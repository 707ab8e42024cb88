// An upward include the layering check must name: the foundation reaching a screen.
#pragma once
#include "platform/ini_file.h"
#include "screens/login_wnd.h"
