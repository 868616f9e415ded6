#pragma once
/// A header below the model.
