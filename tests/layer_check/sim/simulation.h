#pragma once
/// What the wrong includes reach for.
