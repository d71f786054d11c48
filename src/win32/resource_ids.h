// Resource numbers shared by the resource script and the code that loads the resources.
#pragma once

#define PORONE_ICON_ID 1
