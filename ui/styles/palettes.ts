// The two fixed palettes the sheet view draws with (not the style sheet's
// colours), and the colours picked by process and feature kind.

import type { FeatureKind, Process } from '../app/forms';

/** 42 named colours, each a 24-bit RGB value. */
export interface CanvasPalette {
  /** background of the sheet view; fill of the earlier cuts shown on a plate */
  steel: number;
  /** fill of the sheet */
  plate: number;
  /** edge of the sheet and of its earlier cuts */
  plateEdge: number;
  /** minor grid lines */
  gridMinor: number;
  /** major grid lines */
  gridMajor: number;
  /** dashed edge-margin rectangle */
  margin: number;
  /** the machine's bed limits */
  limits: number;
  /** outline of a hovered or selected part */
  accent: number;
  /** the origin label */
  accentText: number;
  /** the tray label and the other text of the sheet view */
  label: number;
  /** the hint shown on an empty sheet */
  hint: number;
  /** plasma cut path; outline of a part with errors */
  plasma: number;
  /** plasma leads, links and loops */
  leadIn: number;
  /** laser cut path */
  laser: number;
  /** laser leads, links and loops */
  laserLead: number;
  /** router cut path */
  mill: number;
  /** router leads, links and loops */
  millLead: number;
  /** pocket toolpath */
  pocket: number;
  /** drill toolpath */
  drill: number;
  /** engrave toolpath, and marks on a router */
  engrave: number;
  /** pocket drawn on a part */
  partPocket: number;
  /** drill drawn on a part */
  partDrill: number;
  /** engraving drawn on a part */
  partEngrave: number;
  /** waterjet cut path */
  waterjet: number;
  /** waterjet leads, links and loops */
  waterjetLead: number;
  /** mill tabs */
  tab: number;
  /** bevelled edges */
  bevel: number;
  /** marking lines on parts and mark toolpath (not on a router) */
  mark: number;
  /** rapid moves; ring of the tool spot when not cutting */
  rapid: number;
  /** outline of a part in a layout conflict */
  collision: number;
  /** fill of a part */
  part: number;
  /** outline of a part */
  partEdge: number;
  /** fill of a selected part */
  partSelected: number;
  /** fill of a hovered part */
  partHover: number;
  /** fill of a dimmed part */
  partDim: number;
  /** outline of a dimmed part */
  partDimEdge: number;
  /** fill of a part with errors */
  partBad: number;
  /** fill of the tray of unplaced parts */
  tray: number;
  /** edge of the tray */
  trayEdge: number;
  /** the tool spot during playback */
  torch: number;
  /** outer glow of the spot while cutting */
  torchGlow: number;
  /** halo of the spot while cutting */
  torchHalo: number;
}

export const lightPalette: Readonly<CanvasPalette> = Object.freeze({
  steel: 0xffffff,
  plate: 0xe5e5ea,
  plateEdge: 0xc7c7cc,
  gridMinor: 0xb9b9bf,
  gridMajor: 0xa9a9b0,
  margin: 0x8e8e93,
  limits: 0x3e6ae1,
  accent: 0x6b5bff,
  accentText: 0x5a49f0,
  label: 0x6e6e73,
  hint: 0x6e6e73,
  plasma: 0xe5484d,
  leadIn: 0xf08c8f,
  laser: 0xd6409f,
  laserLead: 0xec93c9,
  mill: 0x0a9396,
  millLead: 0x6fc7c0,
  pocket: 0x184e8f,
  drill: 0xc026d3,
  engrave: 0x4d7c0f,
  partPocket: 0x184e8f,
  partDrill: 0xa21caf,
  partEngrave: 0x3f6212,
  waterjet: 0x0284c7,
  waterjetLead: 0x7cc4ea,
  tab: 0xe08a00,
  bevel: 0xc2410c,
  mark: 0x2fa36b,
  rapid: 0x7c7c80,
  collision: 0xf2a33a,
  part: 0xffffff,
  partEdge: 0x636366,
  partSelected: 0xe2deff,
  partHover: 0xf6f5ff,
  partDim: 0xffffff,
  partDimEdge: 0xc7c7cc,
  partBad: 0xfde0e1,
  tray: 0xf2f2f7,
  trayEdge: 0xd1d1d6,
  torch: 0xfff8ec,
  torchGlow: 0xff9500,
  torchHalo: 0xffb340,
});

export const darkPalette: Readonly<CanvasPalette> = Object.freeze({
  steel: 0x23292f,
  plate: 0x4a535c,
  plateEdge: 0x6b7580,
  gridMinor: 0x56606a,
  gridMajor: 0x66717c,
  margin: 0x9aa3ab,
  limits: 0x3e6ae1,
  accent: 0x6b5bff,
  accentText: 0xb4abff,
  label: 0xa9b1ba,
  hint: 0xc3c9cf,
  plasma: 0xe5484d,
  leadIn: 0xf3a2a4,
  laser: 0xe0529c,
  laserLead: 0xf3a9cf,
  mill: 0x2ec4b6,
  millLead: 0x9be3da,
  pocket: 0x8abfff,
  drill: 0xffa6ea,
  engrave: 0xbef264,
  partPocket: 0x184e8f,
  partDrill: 0xa21caf,
  partEngrave: 0x3f6212,
  waterjet: 0x4cb8f5,
  waterjetLead: 0xa6dcfa,
  tab: 0xf2a33a,
  bevel: 0xfb923c,
  mark: 0x3dbb7e,
  rapid: 0x9aa3ab,
  collision: 0xf2a33a,
  part: 0xd9dee3,
  partEdge: 0xf7f8f9,
  partSelected: 0xc9c2ff,
  partHover: 0xe9ecf0,
  partDim: 0x6a747e,
  partDimEdge: 0x8b949d,
  partBad: 0xf1b3b5,
  tray: 0x2c333a,
  trayEdge: 0x4a535c,
  torch: 0xfff1d6,
  torchGlow: 0xffb347,
  torchHalo: 0xffd28a,
});

export function paletteFor(dark: boolean): Readonly<CanvasPalette> {
  return dark ? darkPalette : lightPalette;
}

/** The cut colour and the lead colour of a process. */
export function processColors(p: Readonly<CanvasPalette>, process: Process): { cut: number; lead: number } {
  switch (process) {
    case 'Laser':
      return { cut: p.laser, lead: p.laserLead };
    case 'Mill':
      return { cut: p.mill, lead: p.millLead };
    case 'Waterjet':
      return { cut: p.waterjet, lead: p.waterjetLead };
    default:
      return { cut: p.plasma, lead: p.leadIn };
  }
}

/** A feature's colour: the part variant when drawn on a part, else the toolpath variant. */
export function featureColor(p: Readonly<CanvasPalette>, kind: FeatureKind, onPart = false): number {
  switch (kind) {
    case 'Pocket':
      return onPart ? p.partPocket : p.pocket;
    case 'Drill':
      return onPart ? p.partDrill : p.drill;
    default:
      return onPart ? p.partEngrave : p.engrave;
  }
}
