// Source control's tab views, registered with the editor groups.
import { registerTabView } from "../workspace/tabViews";
import { DiffView } from "./diff/DiffView";
import { TAB_KINDS } from "./tabs";
import { CommitView } from "./views/CommitView";
import { CompareView } from "./views/CompareView";
import { MessageView } from "./views/MessageView";
import { OutputView } from "./views/OutputView";
import { TextView } from "./views/TextView";
import { MergeView } from "./merge/MergeView";

registerTabView(TAB_KINDS.diff, DiffView);
registerTabView(TAB_KINDS.text, TextView);
registerTabView(TAB_KINDS.message, MessageView);
registerTabView(TAB_KINDS.output, OutputView);
registerTabView(TAB_KINDS.commit, CommitView);
registerTabView(TAB_KINDS.compare, CompareView);
registerTabView(TAB_KINDS.merge, MergeView);
