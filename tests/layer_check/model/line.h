#pragma once
/// The model's own header.
