// The knowledge map's controls: the filter, what is shown, the forces with
// Run and Stop, the colour groups, the ground; for a local graph its depth
// and the way back to the whole vault.
import { t } from "../i18n";
import { MAX_DEPTH } from "./model";
import { type ColourGroup, type GraphSettings, MAX_GROUPS, RANGES } from "./settings";

const GROUP_COLOURS = ["#d9480f", "#2f9e44", "#7048e8", "#e8590c", "#1971c2", "#c2255c"];

interface Props {
  readonly settings: GraphSettings;
  readonly coloured: readonly number[];
  readonly filter: string;
  readonly running: boolean;
  readonly local: { readonly note: string; readonly depth: number } | null;
  readonly title: string;
  onFilter(text: string): void;
  onChange(settings: GraphSettings): void;
  onRun(): void;
  onStop(): void;
  onDepth(depth: number): void;
  onWholeVault(): void;
}

function Check({ label, checked, onChange, name }: { label: string; checked: boolean; name: string; onChange(value: boolean): void }) {
  return (
    <label className="tw-map-row">
      {label}
      <input type="checkbox" name={name} checked={checked} onChange={(e) => onChange(e.target.checked)} />
    </label>
  );
}

function Slider(props: { label: string; name: string; value: number; range: readonly [number, number]; step: number; onChange(value: number): void }) {
  return (
    <label className="tw-map-row">
      {props.label}
      <input
        type="range"
        name={props.name}
        min={props.range[0]}
        max={props.range[1]}
        step={props.step}
        value={props.value}
        onChange={(e) => props.onChange(Number(e.target.value))}
      />
    </label>
  );
}

export function MapControls(props: Props) {
  const { settings, onChange } = props;
  const display = (change: Partial<GraphSettings["display"]>) => onChange({ ...settings, display: { ...settings.display, ...change } });
  const forces = (change: Partial<GraphSettings["forces"]>) => onChange({ ...settings, forces: { ...settings.forces, ...change } });
  const groups = (next: readonly ColourGroup[]) => onChange({ ...settings, groups: next });
  const group = (index: number, change: Partial<ColourGroup>) => groups(settings.groups.map((g, i) => (i === index ? { ...g, ...change } : g)));
  return (
    <aside className="tw-map-controls" aria-label={t("finding.map.controls")}>
      <div className="tw-map-row">
        <h2 className="tw-library-heading tw-map-title">{props.title}</h2>
        <button type="button" className="tw-link-button" onClick={() => onChange({ ...settings, controls: { open: false } })}>
          {t("finding.map.hideControls")}
        </button>
      </div>
      {props.local !== null && (
        <div className="tw-map-row">
          <label className="tw-map-row">
            {t("finding.map.depth")}
            <select name="depth" value={props.local.depth} onChange={(e) => props.onDepth(Number(e.target.value))}>
              {Array.from({ length: MAX_DEPTH }, (_, i) => i + 1).map((depth) => (
                <option key={depth} value={depth}>
                  {depth}
                </option>
              ))}
            </select>
          </label>
          <button type="button" className="tw-button" data-action="whole-vault" onClick={props.onWholeVault}>
            {t("finding.map.wholeVault")}
          </button>
        </div>
      )}
      <label className="tw-dialog-label">
        {t("finding.map.filter")}
        <input
          type="search"
          name="filter"
          className="tw-map-filter"
          value={props.filter}
          placeholder={t("finding.map.filterPlaceholder")}
          onChange={(e) => props.onFilter(e.target.value)}
        />
      </label>
      <fieldset>
        <legend>{t("finding.map.display")}</legend>
        <Check name="labels" label={t("finding.map.labels")} checked={settings.display.labels} onChange={(labels) => display({ labels })} />
        <Check
          name="sizeByLinks"
          label={t("finding.map.sizeByLinks")}
          checked={settings.display.sizeByLinks}
          onChange={(sizeByLinks) => display({ sizeByLinks })}
        />
        <Slider
          name="linkWidth"
          label={t("finding.map.linkWidth")}
          value={settings.display.linkWidth}
          range={RANGES.linkWidth}
          step={0.5}
          onChange={(linkWidth) => display({ linkWidth })}
        />
        <Check name="arrows" label={t("finding.map.arrows")} checked={settings.arrows} onChange={(arrows) => onChange({ ...settings, arrows })} />
      </fieldset>
      <fieldset>
        <legend>{t("finding.map.forces")}</legend>
        <Slider name="repulsion" label={t("finding.map.repulsion")} value={settings.forces.repulsion} range={RANGES.repulsion} step={1} onChange={(repulsion) => forces({ repulsion })} />
        <Slider
          name="linkDistance"
          label={t("finding.map.linkDistance")}
          value={settings.forces.linkDistance}
          range={RANGES.linkDistance}
          step={5}
          onChange={(linkDistance) => forces({ linkDistance })}
        />
        <Slider name="gravity" label={t("finding.map.gravity")} value={settings.forces.gravity} range={RANGES.gravity} step={0.05} onChange={(gravity) => forces({ gravity })} />
        <div className="tw-map-row">
          <button type="button" className="tw-button" data-action="run" onClick={props.onRun} disabled={props.running}>
            {t("finding.map.run")}
          </button>
          <button type="button" className="tw-button" data-action="stop" onClick={props.onStop} disabled={!props.running}>
            {t("finding.map.stop")}
          </button>
        </div>
      </fieldset>
      <fieldset>
        <legend>{t("finding.map.groups")}</legend>
        {settings.groups.map((g, i) => (
          <div key={i} className="tw-map-group" data-group={i}>
            <input
              type="text"
              name="groupQuery"
              value={g.query}
              placeholder={t("finding.map.groupQuery")}
              aria-label={t("finding.map.groupQuery")}
              onChange={(e) => group(i, { query: e.target.value })}
            />
            <input type="color" name="groupColour" value={g.colour} aria-label={t("finding.map.groupColour")} onChange={(e) => group(i, { colour: e.target.value })} />
            <button type="button" className="tw-link-button" onClick={() => groups(settings.groups.filter((_, j) => j !== i))}>
              {t("finding.map.removeGroup")}
            </button>
            <span className="tw-map-group-count" data-count={props.coloured[i] ?? 0}>
              {t("finding.map.groupCount", { count: props.coloured[i] ?? 0 })}
            </span>
          </div>
        ))}
        {settings.groups.length < MAX_GROUPS && (
          <button
            type="button"
            className="tw-button"
            data-action="add-group"
            onClick={() => groups([...settings.groups, { query: "", colour: GROUP_COLOURS[settings.groups.length % GROUP_COLOURS.length] }])}
          >
            {t("finding.map.addGroup")}
          </button>
        )}
      </fieldset>
      <fieldset>
        <legend>{t("finding.map.ground")}</legend>
        <label className="tw-map-row">
          {t("finding.map.themeGround")}
          <input type="radio" name="ground" checked={settings.ground === "theme"} onChange={() => onChange({ ...settings, ground: "theme" })} />
        </label>
        <label className="tw-map-row">
          {t("finding.map.ownGround")}
          <input
            type="color"
            name="groundColour"
            value={settings.ground === "theme" ? "#ffffff" : settings.ground}
            onChange={(e) => onChange({ ...settings, ground: e.target.value.toLowerCase() })}
          />
        </label>
      </fieldset>
    </aside>
  );
}
