import { render } from 'preact';
import './styles.css';
import { installLinkOpener } from './linkOpener';
import { installLogFormatting } from './logFormat';
import { AppRoot } from './views/AppRoot';

installLogFormatting();
installLinkOpener();
render(<AppRoot />, document.getElementById('root')!);
