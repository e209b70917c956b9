/*
 * Groups the material's settings as plain values that can be copied and compared. The defaults
 * double as the card preset, so editing one changes that preset too.
 */
#pragma once

#include "Platform/Graphics/Color.hpp"

#include <numbers>
#include <optional>

namespace tessaly {

// The tuning values of the native glass material.
struct NativeGlassParams {
    double backdropBlurRadius = 0;
    double innerRefractionAmount = -30;
    double innerRefractionHeight = 10;
    double outerRefractionAmount = 8;
    // The backdrop view draws its rim at half this width, but at least 1: 6.25 gives 3.125.
    double outerRefractionHeight = 6.25;
    double faceColorMatrixBlack = 0;
    double faceColorMatrixWhite = 1;
    double faceColorMatrixSaturation = 1.1;
    std::optional<platform::Color> faceTint = platform::Color::rgb(0.85f, 0.9f, 1.0f, 0.06f);
    double faceOpacity = 1;
    double bleedAmount = 17.5;
    double bleedOpacity = 0.01;
    double bleedDarkenBlend = 0;
    double shadowAmount = 31.25;
    // Halved when drawn, so 0.28 becomes black at 0.14.
    double shadowOpacity = 0.28;
    double shadowBlurRadius = 34;
    double highlightAmount = 0.6;
    double highlightCurvature = 1.7;
    double highlightHeight = 1;
    double highlightSpread = 1.59;
    // In radians, clockwise from the top.
    double highlightAngle = std::numbers::pi / 4;
    double sdfSmoothness = 8;

    // The preset of the lock-screen cards.
    static const NativeGlassParams card;

    bool operator==(const NativeGlassParams&) const = default;
};

} // namespace tessaly
