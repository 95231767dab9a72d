#include "app/player_state.h"
