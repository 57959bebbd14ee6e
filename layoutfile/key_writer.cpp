#include "layoutfile/key_writer.h"
