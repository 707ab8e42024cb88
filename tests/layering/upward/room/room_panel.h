// The room controller may use the middle layers, but no screen.
#pragma once
#include "media/media_chain.h"
#include "screens/message_box.h"
