// The tracing engine.
#pragma once

// Runs the whole analysis of the loaded image.
void Analyse();
